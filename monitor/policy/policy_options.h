#pragma once
// The policy's settings read from the monitor's options: the rows of the attachment table and
// the --kill-power action.
namespace kestrin {
class MonitorDriver;
class Options;
}  // namespace kestrin

namespace kestrin::policy {

// Read their settings, start, and hang off the driver. False after saying why on standard error.
bool AttachHostShutdown(MonitorDriver& driver, const Options& options);
bool AttachEventNotifier(MonitorDriver& driver, const Options& options);

}  // namespace kestrin::policy

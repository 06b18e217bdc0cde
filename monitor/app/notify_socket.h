#pragma once
// The service manager's notify protocol (sd_notify(3)): one datagram of "KEY=value" lines to
// the socket named by $NOTIFY_SOCKET. Spoken here directly, since linking the manager's own
// library for it would bring its compression and cryptography libraries into every monitor.
#include <cstdint>
#include <string>

namespace kestrin {

// The socket named by the environment: a path, or "@name" in the abstract namespace; empty
// when no manager asked for notices or the name is one this monitor cannot reach.
std::string NotifySocketPath();

// The manager's watchdog period from $WATCHDOG_USEC, 0 without one, or when $WATCHDOG_PID
// names another process (the watchdog is then not ours to feed).
uint64_t WatchdogUsec();

// Sends one notice; false when there is no socket or the send failed.
bool SendNotify(const std::string& socketPath, const std::string& state);

}  // namespace kestrin

#pragma once
// The policy's settings as the front end read them from its option table, and the attachments
// they start. The front end fills the values; the policy never reads the table itself.
#include <optional>
#include <string>
#include <vector>

namespace kestrin {
class MonitorDriver;
}  // namespace kestrin

namespace kestrin::policy {

// A value per flag, none when the flag was not given.
struct PolicyFlagValues {
    std::optional<std::string> hostShutdownCmd;  // --host-shutdown-cmd
    std::optional<std::string> onBatteryLimit;   // --on-battery-limit
    std::optional<std::string> nocommLimit;      // --nocomm-limit
    std::optional<std::string> shutdownGrace;    // --shutdown-grace
    std::optional<std::string> killPowerFlag;    // --kill-power-flag
    std::optional<std::string> onEvent;          // --on-event
    // Where the readings come from: only the UPS on this machine's serial port may be switched
    // off by the power-race flag.
    bool simulated = false;                      // --simulate
    bool fromNutServer = false;                  // --nut
    std::string port;                            // --port, or the default device
    // Where the process watches several UPSes: this one's name, for the on-event command.
    std::string upsName;
};

// Read their settings, start, and hang off the driver. False after saying why on standard error.
bool AttachHostShutdown(MonitorDriver& driver, const PolicyFlagValues& flags);
bool AttachEventNotifier(MonitorDriver& driver, const PolicyFlagValues& flags);

// A computer fed by several UPSes: one policy per UPS that feeds it (a power value above 0),
// each judging its own UPS by its own limits; the host shutdown command (the process's) runs
// once, when the UPSes still healthy feed fewer than `minSupplies` of its power supplies.
// `flags` and `powerValues` go with `drivers`, one each. False after saying why.
bool AttachSupplies(const std::vector<MonitorDriver*>& drivers, const std::vector<PolicyFlagValues>& flags,
                    const std::vector<int>& powerValues, int minSupplies);

}  // namespace kestrin::policy

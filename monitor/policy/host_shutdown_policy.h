#pragma once
// When to shut the host down, as a state machine the caller feeds with what it sees of the
// UPS and the time. It does no I/O itself: every effect goes through Actions, so a test can
// drive it with a fixed clock and the monitor with real processes and files.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::policy {

using Seconds = std::chrono::seconds;
// Monotonic: a wall clock set back or forward must not shorten or stretch a limit.
using Instant = std::chrono::steady_clock::time_point;

struct PolicySettings {
    std::vector<std::string> command;      // empty: nothing is ever run
    std::optional<Seconds> onBatteryLimit; // none: a healthy battery is trusted to the end
    Seconds nocommLimit{30};
    Seconds grace{0};
};

// What the monitor knows of the UPS at one moment.
struct UpsSight {
    bool stateKnown = false;  // false until a frame was read or communication declared lost
    bool commOk = false;
    bool onBattery = false;   // mains input abnormal; meaningful only with commOk
    bool batteryOk = false;
};

enum class Critical { None, LowBattery, BatteryTimeLimit, CommLostOnBattery };
// "low-battery", "on-battery-limit", "nocomm-on-battery": the reason as the JSON and logs name it.
const char* CriticalName(Critical reason);

enum class Phase {
    Unconfigured,  // no command: the policy never acts
    Watching,
    Pending,       // critical, waiting out the grace period
    Running,       // the command was started
    Finished,      // it ended; nothing more until mains return
    Lost,          // critical, but this UPS is one of several supplies: the others keep the host up
};

// Whether the host goes down now that this policy's UPS is critical: with one UPS always;
// beside other supplies, only when too few are left.
enum class HostCall { Shutdown, StayUp, AlreadyGoingDown };

struct CommandResult {
    enum class Kind { Exited, FailedToStart, Crashed } kind = Kind::Exited;
    int exitCode = 0;
    std::string error;  // why it could not start or how it died
};

class HostShutdownPolicy {
public:
    struct Actions {
        std::function<void(const std::string& message)> log;  // one event-log message
        std::function<void()> raiseFlag;   // the power-race flag, before the command runs
        std::function<void()> lowerFlag;   // the host is not going down after all
        std::function<void(const std::vector<std::string>& argv)> run;
        std::function<void()> changed;     // phase, reason or deadline changed
        // The episode ended with this host still up: the command failed and mains are back.
        // Whatever was announced for the shutdown (NUT's FSD) is to be taken back.
        std::function<void()> episodeOver;
        // Asked when the UPS turns critical, after the grace; none: the host goes down.
        std::function<HostCall()> hostCall;
    };

    HostShutdownPolicy(PolicySettings settings, Actions actions);

    void Observe(const UpsSight& sight, Instant now);
    void CommandFinished(const CommandResult& result);

    // Whether time alone, with no new sight of the UPS, can change what the policy does: a
    // clock runs while the UPS was last read on battery, and while a grace period counts down.
    bool WatchesTheClock() const
    {
        return phase_ == Phase::Pending || (phase_ == Phase::Watching && lastReadOnBattery_.value_or(false));
    }
    Phase CurrentPhase() const { return phase_; }
    Critical Reason() const { return reason_; }
    // While pending: when the command will run.
    std::optional<Instant> FireAt() const { return phase_ == Phase::Pending ? fireAt_ : std::nullopt; }
    const PolicySettings& Settings() const { return settings_; }
    // The last command's outcome, once it ended.
    const std::optional<CommandResult>& LastResult() const { return lastResult_; }

private:
    Critical Evaluate(const UpsSight& sight, Instant now) const;
    void MainsBack();
    void Fire();
    void SetPhase(Phase phase);
    void EpisodeOver() const;
    void Log(const std::string& message) const;

    PolicySettings settings_;
    Actions actions_;
    Phase phase_;
    Critical reason_ = Critical::None;
    std::optional<Instant> fireAt_;
    // The last state read with communication up; none before the first.
    std::optional<bool> lastReadOnBattery_;
    std::optional<Instant> onBatterySince_;
    std::optional<Instant> commLostSince_;
    std::optional<CommandResult> lastResult_;
};

// The event-log message (two leading blanks, as every log line has) for a reason.
std::string DescribeCritical(Critical reason, const PolicySettings& settings);

}  // namespace kestrin::policy

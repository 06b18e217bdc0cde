#include "host_shutdown_policy.h"

namespace kestrin::policy {

std::string DescribeCritical(Critical reason, const PolicySettings& settings)
{
    switch (reason) {
    case Critical::LowBattery: return "电池供电且电池电压异常";
    case Critical::BatteryTimeLimit:
        return "电池供电已超过" +
               std::to_string(settings.onBatteryLimit ? settings.onBatteryLimit->count() : 0) + "秒";
    case Critical::CommLostOnBattery:
        return "电池供电时通讯中断已超过" + std::to_string(settings.nocommLimit.count()) + "秒";
    case Critical::None: break;
    }
    return {};
}

namespace {

bool Succeeded(const CommandResult& result)
{
    return result.kind == CommandResult::Kind::Exited && result.exitCode == 0;
}

}  // namespace

HostShutdownPolicy::HostShutdownPolicy(PolicySettings settings, Actions actions)
    : settings_(std::move(settings)), actions_(std::move(actions)),
      phase_(settings_.command.empty() ? Phase::Unconfigured : Phase::Watching)
{
}

void HostShutdownPolicy::Log(const std::string& message) const
{
    if (actions_.log)
        actions_.log(message);
}

void HostShutdownPolicy::EpisodeOver() const
{
    if (actions_.episodeOver)
        actions_.episodeOver();
}

void HostShutdownPolicy::SetPhase(Phase phase)
{
    phase_ = phase;
    if (actions_.changed)
        actions_.changed();
}

void HostShutdownPolicy::Observe(const UpsSight& sight, Instant now)
{
    // What the monitor shows before it has read anything is no state of the UPS.
    if (phase_ == Phase::Unconfigured || !sight.stateKnown)
        return;
    if (sight.commOk) {
        commLostSince_.reset();
        lastReadOnBattery_ = sight.onBattery;
        if (!sight.onBattery) {
            onBatterySince_.reset();
            MainsBack();
        } else if (!onBatterySince_) {
            onBatterySince_ = now;
        }
    } else if (!commLostSince_) {
        commLostSince_ = now;
    }

    if (phase_ == Phase::Watching) {
        const Critical critical = Evaluate(sight, now);
        if (critical == Critical::None)
            return;
        reason_ = critical;
        fireAt_ = now + settings_.grace;
        if (settings_.grace.count() > 0) {
            Log("  " + DescribeCritical(reason_, settings_) + "，" +
                std::to_string(settings_.grace.count()) + "秒后执行主机关机命令");
            SetPhase(Phase::Pending);
            return;
        }
    }
    if (phase_ == Phase::Pending && now < *fireAt_)
        return;
    if (phase_ == Phase::Watching || phase_ == Phase::Pending)
        Fire();
}

Critical HostShutdownPolicy::Evaluate(const UpsSight& sight, Instant now) const
{
    if (!lastReadOnBattery_.value_or(false))
        return Critical::None;
    if (sight.commOk && !sight.batteryOk)
        return Critical::LowBattery;
    // The battery clock keeps running through a communication loss: nothing says mains came back.
    if (settings_.onBatteryLimit && onBatterySince_ && now - *onBatterySince_ >= *settings_.onBatteryLimit)
        return Critical::BatteryTimeLimit;
    if (!sight.commOk && commLostSince_ && now - *commLostSince_ >= settings_.nocommLimit)
        return Critical::CommLostOnBattery;
    return Critical::None;
}

void HostShutdownPolicy::MainsBack()
{
    switch (phase_) {
    case Phase::Pending:
        Log("  市电恢复，取消主机关机");
        reason_ = Critical::None;
        SetPhase(Phase::Watching);
        break;
    case Phase::Running:
    case Phase::Finished: {
        // The episode is over; a new one may run the command again. The flag stays: a host
        // already going down must still have the UPS cycle its output. A command still running
        // may yet take the host down; if it fails, CommandFinished ends the episode then.
        const bool hostStaysUp = phase_ == Phase::Finished && lastResult_ && !Succeeded(*lastResult_);
        reason_ = Critical::None;
        SetPhase(Phase::Watching);
        if (hostStaysUp)
            EpisodeOver();
        break;
    }
    case Phase::Lost:
        reason_ = Critical::None;
        SetPhase(Phase::Watching);
        break;
    case Phase::Unconfigured:
    case Phase::Watching:
        break;
    }
}

void HostShutdownPolicy::Fire()
{
    const HostCall call = actions_.hostCall ? actions_.hostCall() : HostCall::Shutdown;
    if (call != HostCall::Shutdown) {
        Log("  " + DescribeCritical(reason_, settings_) +
            (call == HostCall::StayUp ? "，其余UPS供电充足，主机继续运行" : "，主机已在关机"));
        SetPhase(Phase::Lost);
        return;
    }
    Log("  " + DescribeCritical(reason_, settings_) + "，执行主机关机命令");
    if (actions_.raiseFlag)
        actions_.raiseFlag();
    lastResult_.reset();
    SetPhase(Phase::Running);
    if (actions_.run)
        actions_.run(settings_.command);
}

void HostShutdownPolicy::CommandFinished(const CommandResult& result)
{
    lastResult_ = result;
    using Kind = CommandResult::Kind;
    const bool ok = Succeeded(result);
    switch (result.kind) {
    case Kind::Exited:
        Log(ok ? "  主机关机命令已完成" : "  主机关机命令失败，退出码" + std::to_string(result.exitCode));
        break;
    case Kind::FailedToStart: Log("  主机关机命令无法启动"); break;
    case Kind::Crashed: Log("  主机关机命令异常终止"); break;
    }
    // A host that stays up must not have its UPS switched off at the next manual power-off.
    if (!ok && actions_.lowerFlag)
        actions_.lowerFlag();
    if (phase_ == Phase::Running) {
        SetPhase(Phase::Finished);
        return;
    }
    if (actions_.changed)
        actions_.changed();
    // Mains came back while it ran: with the command failed, nothing takes this host down.
    if (!ok)
        EpisodeOver();
}

const char* CriticalName(Critical reason)
{
    switch (reason) {
    case Critical::LowBattery: return "low-battery";
    case Critical::BatteryTimeLimit: return "on-battery-limit";
    case Critical::CommLostOnBattery: return "nocomm-on-battery";
    case Critical::None: break;
    }
    return "";
}

}  // namespace kestrin::policy

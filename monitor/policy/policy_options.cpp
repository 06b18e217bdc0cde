#include "policy_options.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <variant>

#include "command_words.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "policy_attach.h"
#include "power_flag.h"
#include "supplies.h"

namespace kestrin::policy {

namespace {

void Err(const std::string& text) { std::fprintf(stderr, "kestrin: %s\n", text.c_str()); }

// A command from a setting: words, and a program that exists, or a message naming the flag.
std::variant<std::vector<std::string>, std::string> CommandSetting(const std::string& value, const char* flag)
{
    auto split = SplitCommandWords(value);
    if (auto* why = std::get_if<std::string>(&split))
        return std::string(flag) + ": " + *why + " (words split on blanks, \"double quotes\" for a word with blanks)";
    auto words = std::get<std::vector<std::string>>(split);
    const QString program = QString::fromStdString(words.front());
    const QString found = program.contains(u'/') ? (QFileInfo(program).isExecutable() ? program : QString())
                                                  : QStandardPaths::findExecutable(program);
    if (found.isEmpty() || QFileInfo(found).isDir())
        return std::string(flag) + ": no program " + words.front() + " to run";
    return words;
}

bool SecondsSetting(const std::optional<std::string>& value, const char* flag, long min, long& out)
{
    if (!value)
        return true;
    if (ParseSeconds(*value, min, out))
        return true;
    Err(std::string(flag) + " takes whole seconds from " + std::to_string(min) + " to 86400, not '" + *value + "'");
    return false;
}

// The policy's settings from its flags; none after saying why.
std::optional<PolicySettings> SettingsFrom(const PolicyFlagValues& flags)
{
    PolicySettings settings;
    if (flags.hostShutdownCmd) {
        auto command = CommandSetting(*flags.hostShutdownCmd, "--host-shutdown-cmd");
        if (auto* why = std::get_if<std::string>(&command)) {
            Err(*why);
            return std::nullopt;
        }
        settings.command = std::get<std::vector<std::string>>(command);
    }
    long limit = 0, nocomm = settings.nocommLimit.count(), grace = 0;
    if (flags.onBatteryLimit.value_or("") != "off" && !SecondsSetting(flags.onBatteryLimit, "--on-battery-limit", 1, limit))
        return std::nullopt;
    if (!SecondsSetting(flags.nocommLimit, "--nocomm-limit", 0, nocomm) ||
        !SecondsSetting(flags.shutdownGrace, "--shutdown-grace", 0, grace))
        return std::nullopt;
    if (limit > 0)
        settings.onBatteryLimit = Seconds(limit);
    settings.nocommLimit = Seconds(nocomm);
    settings.grace = Seconds(grace);
    return settings;
}

// The network faces say what the window's status bar says: what will happen, and when.
void PublishTo(MonitorDriver& driver, HostShutdownAttachment* attachment)
{
    UpsBoard& board = UpsBoard::Of(driver);
    const auto publish = [attachment, &board] {
        const Phase phase = attachment->Policy().CurrentPhase();
        board.SetHostShutdownPending(phase == Phase::Pending || phase == Phase::Running);
        board.SetPolicyState(attachment->StatusText().toStdString());
    };
    QObject::connect(attachment, &HostShutdownAttachment::Changed, &board, publish);
    publish();
}

using Drivers = std::vector<QPointer<MonitorDriver>>;

// Every UPS's faces are told before the host goes down, one after the other, then `then`.
void RunEveryBeforeShutdown(std::shared_ptr<Drivers> drivers, size_t from, std::function<void()> then)
{
    while (from < drivers->size() && !(*drivers)[from])
        ++from;
    if (from == drivers->size()) {
        then();
        return;
    }
    (*drivers)[from]->ShutdownHooks().RunBeforeShutdown(
        [drivers, from, then] { RunEveryBeforeShutdown(drivers, from + 1, then); });
}

}  // namespace

bool AttachHostShutdown(MonitorDriver& driver, const PolicyFlagValues& flags)
{
    std::optional<PolicySettings> settings = SettingsFrom(flags);
    if (!settings)
        return false;
    if (settings->command.empty() && (flags.onBatteryLimit || flags.nocommLimit || flags.shutdownGrace))
        Err("host shutdown limits are set but --host-shutdown-cmd is not: the host will not be shut down");

    // The flag has the UPS on the serial port switched off at the next power-off: only a policy
    // that watched that very UPS may leave it, never one fed by the simulator or a NUT server.
    const bool watchesSerialUps = !flags.simulated && !flags.fromNutServer;
    const std::string flagPath = FlagPath(flags.killPowerFlag.value_or(""));
    if (!settings->command.empty() && !watchesSerialUps && !flagPath.empty())
        Err("the UPS is not on this machine's serial port, so the host shutdown leaves no power-race flag");
    const std::string flag = settings->command.empty() || !watchesSerialUps ? std::string() : flagPath;
    // A flag found at start belongs to an earlier run: left there, it could switch the UPS off
    // at an ordinary power-off.
    std::string error;
    if (watchesSerialUps && !flagPath.empty() && !RemoveFlag(flagPath, &error))
        Err("power-race flag: " + error);

    auto* attachment = new HostShutdownAttachment(driver.Core(), std::move(*settings), flag, &driver);
    PublishTo(driver, attachment);
    return true;
}

bool AttachSupplies(const std::vector<MonitorDriver*>& drivers, const std::vector<PolicyFlagValues>& flags,
                    const std::vector<int>& powerValues, int minSupplies)
{
    struct Room {
        explicit Room(int least) : supplies(least) {}
        Supplies supplies;
        std::vector<std::string> names;
        std::vector<int> values;
        std::vector<HostShutdownAttachment*> policies;  // null for a UPS only watched

        // Each UPS as its policy stands; `firing` is turning critical this moment.
        std::vector<SupplyVerdict> Verdicts(size_t firing) const
        {
            std::vector<SupplyVerdict> verdicts;
            for (size_t k = 0; k < policies.size(); ++k) {
                SupplyVerdict v{names[k], values[k]};
                if (!policies[k]) {
                    v.kind = SupplyVerdict::Kind::OnlyWatched;
                } else {
                    const HostShutdownPolicy& policy = policies[k]->Policy();
                    const Phase phase = policy.CurrentPhase();
                    const bool lost = k == firing || phase == Phase::Running || phase == Phase::Finished ||
                                      phase == Phase::Lost;
                    v.kind = lost ? SupplyVerdict::Kind::Lost : SupplyVerdict::Kind::Healthy;
                    v.reason = policy.Reason();
                }
                verdicts.push_back(v);
            }
            return verdicts;
        }
    };
    auto room = std::make_shared<Room>(minSupplies);
    auto every = std::make_shared<Drivers>(drivers.begin(), drivers.end());
    bool commanded = false;
    for (size_t i = 0; i < drivers.size(); ++i) {
        room->names.push_back(UpsBoard::Of(*drivers[i]).Identity().name);
        room->values.push_back(powerValues[i]);
        room->policies.push_back(nullptr);
        std::optional<PolicySettings> settings = SettingsFrom(flags[i]);
        if (!settings)
            return false;
        commanded = !settings->command.empty();
        // The power-race flag switches one UPS off after the host halts; with several, the
        // others would go on feeding whatever else they feed, or be switched off with it. The
        // policy leaves none, and an earlier run's flag must not outlive this start.
        if (i == 0) {
            const std::string flagPath = FlagPath(flags[i].killPowerFlag.value_or(""));
            std::string error;
            if (!flagPath.empty() && !RemoveFlag(flagPath, &error))
                Err("power-race flag: " + error);
            if (commanded && !flagPath.empty())
                Err("with several UPSes the host shutdown leaves no power-race flag: no UPS is switched off after the host halts");
        }
        if (powerValues[i] == 0 || !commanded)
            continue;
        SharedHost shared;
        shared.hostCall = [room, i] {
            const SuppliesCall call = room->supplies.Judge(room->Verdicts(i));
            if (call.runNow)
                Err("host shutdown: " + call.why);
            return call.runNow ? HostCall::Shutdown : call.alreadyRan ? HostCall::AlreadyGoingDown : HostCall::StayUp;
        };
        shared.beforeShutdown = [every](std::function<void()> then) { RunEveryBeforeShutdown(every, 0, std::move(then)); };
        shared.episodeOver = [every] {
            for (const QPointer<MonitorDriver>& d : *every)
                if (d)
                    d->ShutdownHooks().EpisodeOver();
        };
        auto* attachment = new HostShutdownAttachment(drivers[i]->Core(), std::move(*settings), std::string(),
                                                      drivers[i], std::move(shared));
        room->policies[i] = attachment;
        PublishTo(*drivers[i], attachment);
        // Mains back on a lost UPS may end the episode; only the counting, nothing runs here.
        QObject::connect(attachment, &HostShutdownAttachment::Changed,
                         [room] { room->supplies.Recount(room->Verdicts(room->policies.size())); });
        // The room must not outlive a policy it asks about.
        QObject::connect(attachment, &QObject::destroyed, [room, i] { room->policies[i] = nullptr; });
    }
    if (commanded && minSupplies == 0)
        Err("min-supplies = 0: no UPS feeds this computer as far as the settings say, so the host shutdown never runs");
    return true;
}

bool AttachEventNotifier(MonitorDriver& driver, const PolicyFlagValues& flags)
{
    if (!flags.onEvent)
        return true;
    auto command = CommandSetting(*flags.onEvent, "--on-event");
    if (auto* why = std::get_if<std::string>(&command)) {
        Err(*why);
        return false;
    }
    StartEventNotifier(driver.Core(), std::get<std::vector<std::string>>(command), &driver, flags.upsName);
    return true;
}

}  // namespace kestrin::policy

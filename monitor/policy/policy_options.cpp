#include "policy_options.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <variant>

#include "command_words.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "policy_attach.h"
#include "power_flag.h"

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

}  // namespace

bool AttachHostShutdown(MonitorDriver& driver, const PolicyFlagValues& flags)
{
    PolicySettings settings;
    if (flags.hostShutdownCmd) {
        auto command = CommandSetting(*flags.hostShutdownCmd, "--host-shutdown-cmd");
        if (auto* why = std::get_if<std::string>(&command)) {
            Err(*why);
            return false;
        }
        settings.command = std::get<std::vector<std::string>>(command);
    }
    long limit = 0, nocomm = settings.nocommLimit.count(), grace = 0;
    if (flags.onBatteryLimit.value_or("") != "off" && !SecondsSetting(flags.onBatteryLimit, "--on-battery-limit", 1, limit))
        return false;
    if (!SecondsSetting(flags.nocommLimit, "--nocomm-limit", 0, nocomm) ||
        !SecondsSetting(flags.shutdownGrace, "--shutdown-grace", 0, grace))
        return false;
    if (limit > 0)
        settings.onBatteryLimit = Seconds(limit);
    settings.nocommLimit = Seconds(nocomm);
    settings.grace = Seconds(grace);
    if (settings.command.empty() && (flags.onBatteryLimit || flags.nocommLimit || flags.shutdownGrace))
        Err("host shutdown limits are set but --host-shutdown-cmd is not: the host will not be shut down");

    // The flag has the UPS on the serial port switched off at the next power-off: only a policy
    // that watched that very UPS may leave it, never one fed by the simulator or a NUT server.
    const bool watchesSerialUps = !flags.simulated && !flags.fromNutServer;
    const std::string flagPath = FlagPath(flags.killPowerFlag.value_or(""));
    if (!settings.command.empty() && !watchesSerialUps && !flagPath.empty())
        Err("the UPS is not on this machine's serial port, so the host shutdown leaves no power-race flag");
    const std::string flag = settings.command.empty() || !watchesSerialUps ? std::string() : flagPath;
    // A flag found at start belongs to an earlier run: left there, it could switch the UPS off
    // at an ordinary power-off.
    std::string error;
    if (watchesSerialUps && !flagPath.empty() && !RemoveFlag(flagPath, &error))
        Err("power-race flag: " + error);

    auto* attachment = new HostShutdownAttachment(driver.Core(), std::move(settings), flag, &driver);
    // The network faces say what the window's status bar says: what will happen, and when.
    UpsBoard& board = UpsBoard::Of(driver);
    const auto publish = [attachment, &board] {
        const Phase phase = attachment->Policy().CurrentPhase();
        board.SetHostShutdownPending(phase == Phase::Pending || phase == Phase::Running);
        board.SetPolicyState(attachment->StatusText().toStdString());
    };
    QObject::connect(attachment, &HostShutdownAttachment::Changed, &board, publish);
    publish();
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
    StartEventNotifier(driver.Core(), std::get<std::vector<std::string>>(command), &driver);
    return true;
}

}  // namespace kestrin::policy

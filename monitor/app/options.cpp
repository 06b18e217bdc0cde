/*
 * Defines the table of accepted flags and parses a command line against it. ParseOptions looks up
 * each word in AcceptedFlags, takes a value as the flag's ArgKind requires, vets it with
 * CheckFlagValue and stores it in an Options. The same table drives the help text through FlagForm
 * and Usage, and the list shown with an unknown option. Options holds values, where each one came
 * from, and any UPS sections. FillFrom layers one Options under another without replacing values
 * already set.
 */
#include "options.h"

#include <charconv>

namespace kestrin {

namespace {

// The ranges of each setting are its feature's to judge; these only keep a word that is no
// number (or no mode) from reaching it, so a settings file's mistake is named with its line.
std::string CheckSecondsFrom(const std::string& value, int least)
{
    int n = -1;
    const char* end = value.data() + value.size();
    // from_chars must consume the whole text, so "30s", " 30" and "" fail. A "-5" parses but falls
    // below least. With least 1, "0" fails; "86400" passes.
    auto [p, ec] = std::from_chars(value.data(), end, n);
    if (ec == std::errc() && p == end && n >= least && n <= 86'400)
        return {};
    return "takes whole seconds from " + std::to_string(least) + " to 86400, not '" + value + "'";
}

std::string CheckSeconds(const std::string& value)
{
    return CheckSecondsFrom(value, 0);
}

std::string CheckSecondsOrOff(const std::string& value)
{
    // Only the exact word "off" gets past the number check. Zero is refused because the least is
    // 1, which leaves "off" as the only choice below one second.
    return value == "off" ? std::string() : CheckSecondsFrom(value, 1);
}

// NUT's protocol and the metrics' labels take the name as it is: no blanks, no quotes.
std::string CheckUpsName(const std::string& value)
{
    // An empty name fails too. The check goes byte by byte, so any non-ASCII letter is refused.
    const bool ok = !value.empty() && value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") == std::string::npos;
    return ok ? std::string() : "takes letters, digits, '.', '-' and '_' only, not '" + value + "'";
}

std::string CheckTlsMode(const std::string& value)
{
    // The comparison is case-sensitive, so "Required" is refused.
    if (value == "required" || value == "optional" || value == "off")
        return {};
    return "takes required, optional or off, not '" + value + "'";
}

}  // namespace

std::vector<FlagSpec> AcceptedFlags()
{
    // Entries appear in Usage and in the accepted list in this order. A sixth field, where
    // present, is the check CheckFlagValue runs on the flag's value after any millisecond parse.
    // Each name is distinct.
    return {
        {"--headless", ArgKind::Switch, "", "run without a window, log lines on standard output"},
        {"--port", ArgKind::Value, "DEVICE", "serial device of the UPS (default /dev/ttyS0)"},
        {"--simulate", ArgKind::OptionalValue, "SCENARIO",
         "talk to a built-in simulated UPS, optionally playing a scenario file"},
        {"--json", ArgKind::Switch, "", "print JSON lines: log lines and every refresh"},
        {"--poll-ms", ArgKind::Milliseconds, "MS", "poll period (default 2000; a serial port takes 409 or more, one reply at 1200 bit/s)"},
        {"--refresh-ms", ArgKind::Milliseconds, "MS", "display refresh period (default 2000)"},
        {"--pictures", ArgKind::Value, "DIR", "folder of the six diagram pictures (window)"},
        {"--library", ArgKind::Value, "PATH", "control library with the readouts (window)"},
        {"--screenshot", ArgKind::Value, "N",
         "render the window's four tabs to PNG files after N refreshes, then exit"},
        {"--screenshot-dir", ArgKind::Value, "DIR", "folder for --screenshot (default .)"},
        {"--nut", ArgKind::Value, "UPS@HOST[:PORT]", "watch a UPS on a NUT server instead of a serial port"},
        {"--nut-user", ArgKind::Value, "USER", "log in to the --nut server as USER (for commands)"},
        {"--nut-password-file", ArgKind::Value, "FILE", "the --nut-user's password: first line of FILE, which only its owner may read"},
        {"--nut-tls", ArgKind::Value, "MODE", "STARTTLS with the --nut server: required, optional (default) or off", false, CheckTlsMode},
        {"--nut-ca", ArgKind::Value, "FILE", "CA certificates (PEM) to check the --nut server's certificate against (default: the system's)"},
        {"--nut-listen", ArgKind::Value, "[ADDR:]PORT", "serve the UPS to NUT clients (address default 127.0.0.1)"},
        {"--nut-users", ArgKind::Value, "FILE", "users allowed instant commands (kestrin --hash-password)"},
        {"--nut-cert", ArgKind::Value, "FILE", "PEM certificate for STARTTLS (with --nut-key)"},
        {"--nut-key", ArgKind::Value, "FILE", "PEM private key for STARTTLS"},
        {"--ups-name", ArgKind::Value, "NAME", "the UPS's name for NUT clients and the network faces (default ups)", false, CheckUpsName},
        {"--ups-mfr", ArgKind::Value, "TEXT", "the UPS's maker, for NUT clients and the network faces"},
        {"--ups-model", ArgKind::Value, "TEXT", "the UPS's model"},
        {"--ups-serial", ArgKind::Value, "TEXT", "the UPS's serial number"},
        {"--ups-location", ArgKind::Value, "TEXT", "where the UPS stands"},
        {"--ups-firmware", ArgKind::Value, "TEXT", "the UPS's firmware version"},
        {"--nut-max-clients", ArgKind::Value, "N", "NUT clients served at once (default: as many as the open-file limit allows)", false, CheckWholeNumber},
        {"--http-listen", ArgKind::Value, "[ADDR:]PORT", "serve metrics, a JSON API and an event stream over HTTP (address default 127.0.0.1)"},
        {"--http-login-required", ArgKind::Switch, "", "viewing the page, the API, the stream and /metrics needs a login too"},
        {"--http-cert", ArgKind::Value, "FILE", "PEM certificate (chain): the --http-listen port speaks HTTPS only (with --http-key)"},
        {"--http-key", ArgKind::Value, "FILE", "PEM private key of the --http-cert"},
        {"--snmp-agentx", ArgKind::OptionalValue, "SOCKET",
         "serve the UPS-MIB as an AgentX subagent of snmpd (default socket /var/agentx/master)"},
        {"--event-log", ArgKind::Value, "FILE", "event log file (default $XDG_STATE_HOME/kestrin/events.log)"},
        {"--no-event-log", ArgKind::Switch, "", "keep the event log in memory only"},
        {"--event-log-rotate-kib", ArgKind::Value, "N", "start a new event log file past N KiB (default 1024; 5 old files kept)", false, CheckWholeNumber},
        {"--history", ArgKind::Value, "FILE", "readings history database (default $XDG_STATE_HOME/kestrin/history.sqlite)"},
        {"--no-history", ArgKind::Switch, "", "keep no readings history"},
        {"--history-full-days", ArgKind::Value, "N", "days a refresh's full row is kept before it is folded into minutes (default 7)", false, CheckWholeNumber},
        {"--history-minute-days", ArgKind::Value, "N", "days a minute row (min, mean, max) is kept (default 400)", false, CheckWholeNumber},
        {"--history-batch-seconds", ArgKind::Value, "N", "seconds of rows written in one transaction (default 60)", false, CheckWholeNumber},
        {"--host-shutdown-cmd", ArgKind::Value, "COMMAND",
         "shut this computer down with COMMAND when the UPS turns critical (words; \"quotes\" for blanks; no shell)"},
        {"--on-battery-limit", ArgKind::Value, "SECONDS", "on battery this long is critical even with a healthy battery (default off)", false, CheckSecondsOrOff},
        {"--nocomm-limit", ArgKind::Value, "SECONDS", "communication lost this long after a state on battery is critical (default 30)", false, CheckSeconds},
        {"--shutdown-grace", ArgKind::Value, "SECONDS", "critical this long before the host shutdown command runs (default 0)", false, CheckSeconds},
        {"--kill-power-flag", ArgKind::Value, "FILE", "flag left for --kill-power when the host is shut down (default $STATE_DIRECTORY/killpower; none: no flag)"},
        {"--on-event", ArgKind::Value, "COMMAND", "run COMMAND for every event, with KESTRIN_LINE, KESTRIN_STATUS, ... set (no shell)"},
        {"--power-value", ArgKind::Value, "N", "how many of this computer's power supplies the UPS feeds (default 1; 0: the UPS is only watched)", false, CheckWholeNumber},
        {"--min-supplies", ArgKind::Value, "N", "power supplies that must stay healthy, or the host is shut down (default 1)", false, CheckWholeNumber},
        {"--kill-power", ArgKind::Switch, "", "send the UPS its shutdown command once if the host shutdown flag is valid, then exit", true},
        {"--hash-password", ArgKind::Switch, "", "add a user to the --nut-users file (or print it), then exit", true},
        {"--config", ArgKind::Value, "FILE", "read settings from FILE: key = value lines, keys are these flags without dashes", true},
        {"--help", ArgKind::Switch, "", "print this help", true},
    };
}

std::string FlagForm(const FlagSpec& f)
{
    switch (f.kind) {
    // A switch shows no value and an optional value is bracketed, e.g. "--simulate [SCENARIO]".
    // Value and Milliseconds both give a form such as "--poll-ms MS".
    case ArgKind::Switch: return f.name;
    case ArgKind::OptionalValue: return std::string(f.name) + " [" + f.valueName + "]";
    default: return std::string(f.name) + " " + f.valueName;
    }
}

namespace {

std::string AcceptedList()
{
    std::string list;
    for (const FlagSpec& f : AcceptedFlags())
        list += (list.empty() ? "" : ", ") + FlagForm(f);
    return list;
}

bool ParseMilliseconds(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // from_chars writes out whenever it parses a number, even one outside 1 to 86400000 such as
    // "0"; only text it cannot parse leaves out as it was.
    return ec == std::errc() && p == end && out >= 1 && out <= 86'400'000;
}

}  // namespace

std::string Options::Value(std::string_view flag, std::string fallback) const
{
    auto it = values_.find(std::string(flag));
    // An empty stored value counts as unset, so a switch, or --simulate given without a scenario,
    // yields the fallback here.
    return it == values_.end() || it->second.empty() ? fallback : it->second;
}

std::string Options::Origin(std::string_view flag) const
{
    auto it = origins_.find(std::string(flag));
    // Empty when no origin was recorded for the flag.
    return it == origins_.end() ? std::string() : it->second;
}

void Options::AddSection(UpsSection section)
{
    sections_.push_back(std::move(section));
}

void Options::FillFrom(const Options& under)
{
    // Sections are taken whole from under only when this object has none; the two lists are never
    // merged.
    if (sections_.empty())
        sections_ = under.sections_;
    // emplace keeps an existing entry, so this object's own values win. An origin is copied only
    // along with a value actually taken from under, and only when under recorded one.
    for (const auto& [flag, value] : under.values_)
        if (values_.emplace(flag, value).second)
            if (std::string where = under.Origin(flag); !where.empty())
                origins_[flag] = std::move(where);
}

std::string CheckFlagValue(const FlagSpec& flag, const std::string& value)
{
    int ms = 0;
    // Milliseconds flags get their range checked before any per-flag check runs; the parsed ms
    // itself is thrown away.
    if (flag.kind == ArgKind::Milliseconds && !ParseMilliseconds(value, ms))
        return "takes whole milliseconds from 1 to 86400000, not '" + value + "'";
    return flag.check ? flag.check(value) : std::string();
}

std::string CheckWholeNumber(const std::string& value)
{
    int n = 0;
    const char* end = value.data() + value.size();
    auto [p, ec] = std::from_chars(value.data(), end, n);
    // from_chars already refuses a leading '+', but it accepts '-', so the leading sign is refused
    // explicitly. A value past the int range, such as "2147483648", fails with
    // result_out_of_range.
    if (value.empty() || value[0] == '-' || value[0] == '+' || ec != std::errc() || p != end)
        return "takes a whole number from 0 to 2147483647, not '" + value + "'";
    return {};
}

int Options::Milliseconds(std::string_view flag, int fallback) const
{
    int value = fallback;
    auto it = values_.find(std::string(flag));
    // The result of ParseMilliseconds is ignored. Text that does not parse, such as "abc", keeps
    // the fallback, but a parsed number is returned even when it lies out of range.
    if (it != values_.end())
        ParseMilliseconds(it->second, value);
    return value;
}

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args)
{
    const std::vector<FlagSpec> flags = AcceptedFlags();
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const FlagSpec* known = nullptr;
        // The scan keeps going after a match; because the names are distinct, at most one entry
        // matches.
        for (const FlagSpec& f : flags)
            if (word == f.name)
                known = &f;
        // Only exact words match, so "--port=/dev/ttyS1" is unknown. A bare word that was not
        // taken as a value also ends up here.
        if (!known)
            return "unknown option '" + word + "'; accepted: " + AcceptedList();
        if (options.Has(word))
            return "option " + word + " given twice";
        // A next word starting with "--" is treated as the following flag, so no value can begin
        // with "--". A word like "-5" is still taken as a value and then judged by the flag's
        // check.
        const bool nextIsValue = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        std::string value;
        switch (known->kind) {
        case ArgKind::Switch:
            break;
        case ArgKind::OptionalValue:
            // The next word is taken whenever it is not a flag; "--simulate --headless" leaves the
            // scenario empty. An optional value is stored without any check.
            if (nextIsValue)
                value = args[++i];
            break;
        case ArgKind::Value:
        case ArgKind::Milliseconds:
            // The error names the expected form, e.g. "option --port needs a value: --port
            // DEVICE".
            if (!nextIsValue)
                return "option " + word + " needs a value: " + FlagForm(*known);
            value = args[++i];
            if (std::string why = CheckFlagValue(*known, value); !why.empty())
                return "option " + word + " " + why;
            break;
        }
        // A switch is stored with an empty value, which Value then reports as its fallback.
        options.Set(word, value);
    }
    return options;
}

std::string Usage()
{
    std::string text =
        "usage: kestrin [options]\n"
        "       kestrin history [--ups NAME] [--from TIME] [--to TIME] [--csv | --json]\n"
        "                       [--history FILE] [--config FILE]   (kestrin history --help: the accepted times)\n";
    for (const FlagSpec& f : AcceptedFlags()) {
        std::string form = "  " + FlagForm(f);
        // Pads the flag column to 26 characters, or to two blanks past a longer form, so the help
        // texts line up; "  --headless" (12 characters) is padded to 26.
        form.resize(std::max<size_t>(form.size() + 2, 26), ' ');
        text += form + f.help + "\n";
    }
    return text;
}

}  // namespace kestrin

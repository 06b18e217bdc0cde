/*
 * Turns a settings file into an Options value. ReadConfigFile loads at most kLargestConfigFile
 * bytes and hands the text to ParseConfigText, which walks it line by line. Each key is checked
 * against the AcceptedFlags table and each value with CheckFlagValue. Keys before the first [ups
 * NAME] header go to the top-level options; later keys go to that section. CheckSections then
 * judges what only the whole file shows. ApplyConfigFile picks the file, drops file keys replaced
 * by a command-line choice from the same group, and lets the command line take the rest.
 * ExampleConfig writes every file key from the same table.
 */
#include "config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "ups_sections.h"

namespace kestrin {

namespace {

// The blanks Trim removes: space, tab, and the CR left behind by a CR LF line end.
constexpr std::string_view kSpace = " \t\r";

// Trims both ends. A string of only blanks, or an empty one, gives an empty view; for example "
// port = x\r" becomes "port = x".
std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // Once `first` is found, find_last_not_of cannot be npos, so the length here is at least 1.
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// '#' starts a comment at the start of a line or after a blank, so a value such as a
// device path may still hold one.
std::string_view StripComment(std::string_view line)
{
    // Example: "port = /dev/x#1 # note" keeps "port = /dev/x#1 " and cuts at the second '#'. A
    // line opening with '#' becomes empty and is skipped by the caller.
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// Builds the comma-separated names of every key a file accepts, for error messages. `name + 2`
// skips the flag's two dashes, so "--port" is listed as "port".
std::string AcceptedKeys()
{
    std::string list;
    for (const FlagSpec& f : AcceptedFlags())
        if (!f.commandLineOnly)
            list += (list.empty() ? "" : ", ") + std::string(f.name + 2);
    return list;
}

// Searches linearly by name without its two dashes and answers nullptr for an unknown key. The
// pointer points into `flags`, so it is valid only while that vector lives.
const FlagSpec* FindFlag(const std::vector<FlagSpec>& flags, std::string_view key)
{
    for (const FlagSpec& f : flags)
        if (std::string_view(f.name).substr(2) == key)
            return &f;
    return nullptr;
}

struct SwitchWord {
    const char* word;
    bool on;
};
// The words are exact and case-sensitive, so "Yes" or "ON" match nothing.
constexpr SwitchWord kSwitchWords[] = {
    {"yes", true}, {"true", true}, {"on", true}, {"1", true},
    {"no", false}, {"false", false}, {"off", false}, {"0", false},
};

// Any word outside kSwitchWords gives none; the caller then reports it together with ValueForm.
std::optional<bool> SwitchValue(std::string_view value)
{
    for (const SwitchWord& w : kSwitchWords)
        if (value == w.word)
            return w.on;
    return std::nullopt;
}

// What the key wants, for the message of a value it refused.
std::string ValueForm(const FlagSpec& f)
{
    const std::string key = f.name + 2;
    switch (f.kind) {
    case ArgKind::Switch: return key + " = yes|no (also true/false, on/off, 1/0)";
    case ArgKind::OptionalValue: return key + " = " + f.valueName + ", or " + key + " = with nothing after it";
    case ArgKind::Milliseconds: return key + " = " + f.valueName + " (whole milliseconds 1..86400000)";
    case ArgKind::Value: break;
    }
    return key + " = " + f.valueName;
}

// The "(default X)" a flag's help gives, when X is a value that could be written as it stands;
// a default that depends on the environment stays in the help line only.
std::string DefaultFromHelp(const FlagSpec& f)
{
    // Example: help text "... (default 5)" gives "5". "(default off)", "(default none)", a default
    // with a blank or '$', or a marker with no closing ')' or ';' all give nothing.
    const std::string_view help = f.help;
    constexpr std::string_view marker = "(default ";
    const size_t at = help.find(marker);
    if (at == std::string_view::npos)
        return {};
    const size_t from = at + marker.size();
    // The value ends at the first ')' or ';', so "(default 5; ...)" yields "5".
    const size_t to = help.find_first_of(");", from);
    if (to == std::string_view::npos)
        return {};
    const std::string_view value = help.substr(from, to - from);
    if (value == "off" || value == "none" || value.find_first_of(" \t$") != std::string_view::npos)
        return {};
    return std::string(value);
}

// "[ups NAME]": the name, or why the header is not one.
std::variant<std::string, std::string> SectionName(std::string_view line)
{
    // The message is built up front because each refusal below uses it. `line` is never empty
    // here, since the caller only comes here after line.front() == '['.
    const std::string form = "a section header is [ups NAME], not '" + std::string(line) + "'";
    if (line.back() != ']')
        return std::variant<std::string, std::string>(std::in_place_index<1>, form);
    // Drops the brackets and trims, so "[ ups left ]" gives "ups left".
    std::string_view inside = Trim(line.substr(1, line.size() - 2));
    // "ups" must be followed by a blank, so "[upsleft]" and "[ups]" are refused. The size check
    // runs before inside[3] is read.
    if (inside.substr(0, 3) != "ups" || inside.size() < 4 || (inside[3] != ' ' && inside[3] != '\t'))
        return std::variant<std::string, std::string>(std::in_place_index<1>, form);
    const std::string name(Trim(inside.substr(4)));
    // A section name must pass the same value check as ups-name; this relies on the flag table
    // holding ups-name.
    if (std::string why = CheckFlagValue(*FindFlag(AcceptedFlags(), "ups-name"), name); !why.empty())
        return std::variant<std::string, std::string>(std::in_place_index<1>, "the UPS's name " + why);
    return std::variant<std::string, std::string>(std::in_place_index<0>, name);
}

// Two names of one device (a link under /dev/serial/by-id and its target) are one device.
std::string DeviceIdentity(const std::string& path)
{
    // realpath resolves links and relative parts. When it fails, for instance for a device not
    // present, the path as written is compared instead.
    std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// An origin such as "kestrin.conf:12" gives 12, read after the last ':'. An origin without ':'
// gives 0.
int LineOf(const std::string& origin)
{
    const size_t colon = origin.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(origin.c_str() + colon + 1);
}

// What can only be judged once every section was read.
std::string CheckSections(const Options& options)
{
    const auto& sections = options.Sections();
    // No sections: a single-UPS file, with nothing left to judge here.
    if (sections.empty())
        return {};
    // Example: "port = /dev/ttyUSB0" written before "[ups left]" is refused here. The message
    // names the line of that port key, from the origin recorded during parsing.
    for (const char* key : {"--port", "--simulate", "--nut", "--ups-name"})
        if (options.Has(key))
            return options.Origin(key) + ": '" + std::string(key + 2) +
                   "' outside any section, while the file has [ups] sections: " +
                   (std::string_view(key) == "--ups-name" ? "each section's header names its UPS"
                                                          : "give each section its own source");
    // Keyed by the resolved device, so /dev/ttyUSB0 and a by-id link to it collide. The value
    // keeps the first section, for the message.
    std::map<std::string, const UpsSection*> devices;
    for (const UpsSection& section : sections) {
        const std::string where = section.origin + ": [ups " + section.name + "]";
        if (!section.keys.Has("--port") && !section.keys.Has("--simulate") && !section.keys.Has("--nut"))
            return where + " has no source: give it port = DEVICE, nut = UPS@HOST[:PORT] or simulate = [SCENARIO]";
        int given = 0;
        for (const char* key : {"--port", "--simulate", "--nut"})
            given += section.keys.Has(key) ? 1 : 0;
        if (given > 1)
            return where + ": port, nut and simulate exclude each other: one source of readings a UPS";
        // Only serial ports are checked for sharing; nut and simulate sections are skipped.
        if (!section.keys.Has("--port"))
            continue;
        const std::string device = section.keys.Value("--port");
        auto [it, fresh] = devices.emplace(DeviceIdentity(device), &section);
        if (!fresh)
            return section.keys.Origin("--port") + ": [ups " + section.name + "]: port " + device +
                   " is already the port of [ups " + it->second->name + "] (line " +
                   std::to_string(LineOf(it->second->keys.Origin("--port"))) +
                   "): a serial line has one UPS on it";
    }
    return {};
}

}  // namespace

std::variant<Options, std::string> ParseConfigText(std::string_view text, const std::string& fileName)
{
    const std::vector<FlagSpec> flags = AcceptedFlags();
    Options options;
    // The line of each key within the current scope. It is cleared at each header, so a section
    // may repeat a top-level key, but not one of its own.
    std::map<std::string, int> seenOnLine;
    // The keys after a section header are that UPS's, up to the next header.
    std::vector<UpsSection> sections;
    // The line of each section name, for the message about a name given twice.
    std::map<std::string, int> sectionOnLine;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark some editors write
        text.remove_prefix(3);

    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // A last line without '\n' takes the rest of the text. After a trailing newline the text
        // is empty, so no extra empty line is counted.
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // "FILE:N", stored with each key that is set and read back by LineOf.
        const std::string origin = fileName + ":" + std::to_string(lineNumber);
        const std::string where = origin + ": ";

        // A line ending in CR LF is fine; any other control character would end up inside a
        // value (a device name, a command) where nobody can see it.
        const std::string_view body = raw.substr(0, raw.size() - (!raw.empty() && raw.back() == '\r'));
        for (const char c : body)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
                return where + "a control character (" + code + "); a settings file is text";
            }
        // Works on `raw`, not `body`; Trim removes the trailing CR anyway.
        const std::string_view line = Trim(StripComment(raw));
        if (line.empty())
            continue;
        // Any line opening with '[' is a header or an error, so no key can start with '['.
        if (line.front() == '[') {
            auto name = SectionName(line);
            if (name.index() == 1)
                return where + std::get<1>(name);
            const std::string& ups = std::get<0>(name);
            if (auto [it, fresh] = sectionOnLine.emplace(ups, lineNumber); !fresh)
                return where + "[ups " + ups + "] named twice (first on line " + std::to_string(it->second) + ")";
            // Every later key line goes into sections.back().keys, up to the next header.
            sections.push_back({ups, origin, {}});
            seenOnLine.clear();
            continue;
        }
        // Before the first header, keys go to the top-level options. inSection prefixes messages
        // with the section they concern.
        Options& target = sections.empty() ? options : sections.back().keys;
        const std::string inSection = sections.empty() ? "" : "[ups " + sections.back().name + "]: ";
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return where + "expected key = value, not '" + std::string(line) + "'; keys: " + AcceptedKeys();
        const std::string key(Trim(line.substr(0, eq)));
        const std::string value(Trim(line.substr(eq + 1)));

        // A key written as on the command line, such as "--port = x", gets its own hint.
        if (key.rfind("--", 0) == 0)
            return where + "write the key without its dashes ('" + key.substr(2) + " = ...')";
        const FlagSpec* flag = FindFlag(flags, key);
        // Inside a section the key must be known and must be a UPS key. A command-line-only key
        // falls through to the refusal further down, which names its command-line form.
        if (!sections.empty() && !flag)
            return where + inSection + "unknown key '" + key + "' in a section; a section takes: " + UpsKeyList();
        if (!sections.empty() && !flag->commandLineOnly && !IsUpsKey(flag->name))
            return where + inSection + "'" + key +
                   "' is the process's, not one UPS's: write it before the first section";
        if (!flag)
            return where + "unknown key '" + key + "'; keys: " + AcceptedKeys();
        if (flag->commandLineOnly)
            return where + "'" + key + "' is only accepted on the command line (" + FlagForm(*flag) +
                   "); keys: " + AcceptedKeys();
        // Duplicates are judged only after the key is known to be acceptable. They are keyed by
        // the name as written.
        if (auto [it, fresh] = seenOnLine.emplace(key, lineNumber); !fresh)
            return where + inSection + "key '" + key + "' given twice (first on line " + std::to_string(it->second) + ")";

        switch (flag->kind) {
        // "no" leaves the key absent rather than set to false, so "x = no" acts like no line at
        // all. It still counts as seen, so a second line is refused.
        case ArgKind::Switch: {
            const std::optional<bool> on = SwitchValue(value);
            if (!on)
                return where + inSection + "'" + value + "' is no value of " + ValueForm(*flag);
            if (*on)
                target.Set(flag->name, "");
            break;
        }
        // Any value is stored, including an empty one, which is the "with nothing after it" form.
        case ArgKind::OptionalValue:
            target.Set(flag->name, value);
            break;
        case ArgKind::Value:
        // Example: "poll-ms =" is refused as needing a value. "poll-ms = abc" gets
        // CheckFlagValue's reason followed by the expected form.
        case ArgKind::Milliseconds:
            if (value.empty())
                return where + inSection + "'" + key + "' needs a value: " + ValueForm(*flag);
            if (std::string why = CheckFlagValue(*flag, value); !why.empty())
                return where + inSection + "'" + key + "' " + why + ": " + ValueForm(*flag);
            target.Set(flag->name, value);
            break;
        }
        // An origin is recorded only for a key actually set, so a switch turned off has none.
        if (target.Has(flag->name))
            target.SetOrigin(flag->name, origin);
    }
    // Sections are attached only after every line is read, so CheckSections can judge them
    // together.
    for (UpsSection& section : sections)
        options.AddSection(std::move(section));
    if (std::string why = CheckSections(options); !why.empty())
        return why;
    return options;
}

std::variant<Options, std::string> ReadConfigFile(const std::string& path)
{
    auto fail = [&path](const std::string& why) { return "cannot read settings file " + path + ": " + why; };
    // Opened in binary mode, so the bytes reach the parser as they are and its control-character
    // check sees them.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return fail(std::strerror(errno));
    struct stat info {};
    // fopen can succeed on a folder, so fstat catches that case first. If fstat itself fails, the
    // read just goes on.
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode))
        return fail("it is a folder");
    std::string text;
    char buffer[8192];
    size_t n = 0;
    // The size is checked after each append, so a device that never ends is abandoned once it
    // passes the limit. At most one buffer past kLargestConfigFile is held.
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, n);
        if (text.size() > kLargestConfigFile)
            return fail("larger than " + std::to_string(kLargestConfigFile / 1024) + " KiB");
    }
    // After the loop, ferror tells a read error apart from end of file.
    if (std::ferror(file.get()))
        return fail(std::strerror(errno));
    return ParseConfigText(text, path);
}

std::string UserConfigPath()
{
    // Only absolute values count. A relative XDG_CONFIG_HOME falls back to HOME, and a relative or
    // missing HOME gives an empty path.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kestrin/kestrin.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/kestrin/kestrin.conf";
    return {};
}

namespace {

// Flags that exclude each other: one of them on the command line replaces whichever of them the
// file gave, so `kestrin --simulate` still runs when the settings name a port.
const std::vector<std::vector<const char*>> kOneOf = {
    {"--port", "--simulate", "--nut"},
    {"--history", "--no-history"},
    {"--event-log", "--no-event-log"},
};

void DropWhatTheCommandLineReplaces(const Options& commandLine, Options& file)
{
    // Example: the command line has --simulate and the file has port = /dev/ttyUSB0. The group
    // {port, simulate, nut} is given, so all three are erased from the file's options before
    // filling.
    for (const auto& group : kOneOf) {
        bool given = false;
        for (const char* flag : group)
            given = given || commandLine.Has(flag);
        if (given)
            for (const char* flag : group)
                file.Erase(flag);
    }
}

}  // namespace

std::optional<std::string> ApplyConfigFile(Options& commandLine, bool userFileToo)
{
    // An explicit --config is read even when userFileToo is false, and a missing file is then an
    // error from ReadConfigFile. The user's file is only tried when stat finds it.
    std::string path = commandLine.Value("--config");
    if (path.empty() && userFileToo) {
        const std::string user = UserConfigPath();
        struct stat info {};
        if (!user.empty() && ::stat(user.c_str(), &info) == 0)
            path = user;
    }
    if (path.empty())
        return std::nullopt;
    auto read = ReadConfigFile(path);
    if (auto* error = std::get_if<std::string>(&read))
        return *error;
    Options& file = std::get<Options>(read);
    // Dropping comes before filling, so a file key from an exclusive group never joins the command
    // line's choice.
    DropWhatTheCommandLineReplaces(commandLine, file);
    commandLine.FillFrom(file);
    // Set after filling, so it names the file actually read, also when that file came from
    // UserConfigPath.
    commandLine.Set("--config", path);
    return std::nullopt;
}

std::string ExampleConfig()
{
    std::string text =
        "# Kestrin settings: one key = value a line; the keys are kestrin's long options\n"
        "# without their dashes, and an option given on the command line wins over the file.\n"
        "# Switches take yes or no. Every key is shown commented out with its default.\n";
    for (const FlagSpec& f : AcceptedFlags()) {
        if (f.commandLineOnly)
            continue;
        std::string value;
        // An absent switch is off, so a switch's default is shown as no.
        if (f.kind == ArgKind::Switch)
            value = "no";
        else
            value = DefaultFromHelp(f);
        text += "\n# " + std::string(f.help) + "\n";
        // A key with no extracted default and no "default" in its help gets a line naming the form
        // it takes. A key whose help gives a default that DefaultFromHelp refused keeps just its
        // help line.
        if (value.empty() && std::string_view(f.help).find("default") == std::string_view::npos)
            text += "# (not set by default; " + ValueForm(f) + ")\n";
        // The key line is "#KEY = VALUE", or "#KEY =" when no value could be shown.
        text += "#" + std::string(f.name + 2) + " =" + (value.empty() ? "" : " " + value) + "\n";
    }
    text +=
        "\n# Several UPSes: after the keys above, one section per UPS, with its source and any of\n"
        "# " + UpsKeyList() + ".\n"
        "# The keys above are then the process's, and the defaults of every section.\n"
        "#\n"
        "#   [ups left]\n"
        "#   port = /dev/ttyUSB0\n"
        "#   [ups right]\n"
        "#   port = /dev/ttyUSB1\n";
    return text;
}

}  // namespace kestrin

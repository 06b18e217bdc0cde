#pragma once
// Command-line flags, described by one table: a new flag is one more row.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin {

enum class ArgKind {
    Switch,         // --json
    Value,          // --port DEVICE
    OptionalValue,  // --simulate [SCENARIO]: takes the next word unless it is a flag
    Milliseconds,   // --poll-ms 200: a whole number 1..86400000
};

struct FlagSpec {
    const char* name;
    ArgKind kind;
    const char* valueName;
    const char* help;
    // Actions and the settings file itself: a settings file that could name them would
    // run an action at every start or read files in a loop.
    bool commandLineOnly = false;
    // Refuses a value at start, on the command line and in a settings file alike (where the
    // message then names the file and line): why it is refused, or empty. Rows without one are
    // checked by their feature when it starts.
    std::string (*check)(const std::string& value) = nullptr;
};

// A whole number 0..2^31-1 written in digits only: the check of counts, KiB, days and seconds.
std::string CheckWholeNumber(const std::string& value);

std::vector<FlagSpec> AcceptedFlags();

struct UpsSection;

class Options {
public:
    bool Has(std::string_view flag) const { return values_.count(std::string(flag)) != 0; }
    std::string Value(std::string_view flag, std::string fallback = {}) const;
    int Milliseconds(std::string_view flag, int fallback) const;
    void Set(const std::string& flag, std::string value) { values_[flag] = std::move(value); }
    // Where a settings file gave the flag ("FILE:LINE"), so a value refused later, once the
    // other flags are known, is still named with its line; empty for the command line.
    void SetOrigin(const std::string& flag, std::string where) { origins_[flag] = std::move(where); }
    std::string Origin(std::string_view flag) const;
    // Takes every flag of `under` that this set does not have: the command line over a file.
    void FillFrom(const Options& under);
    void Erase(const std::string& flag)
    {
        values_.erase(flag);
        origins_.erase(flag);
    }
    // The settings file's `[ups NAME]` sections, in the file's order; none for a file without
    // sections (one UPS, as the keys outside any section say).
    const std::vector<UpsSection>& Sections() const { return sections_; }
    void AddSection(UpsSection section);

private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> origins_;
    std::vector<UpsSection> sections_;
};

// One UPS of a settings file: its name from the header, where the header stands ("FILE:LINE"),
// and the keys written inside it.
struct UpsSection {
    std::string name;
    std::string origin;
    Options keys;
};

// The arguments after the program name. On failure, a one-line message that lists what is
// accepted.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);
std::string Usage();

// Checks a value given to `flag`, the same way on the command line and in a settings file;
// an empty answer means it is accepted, otherwise the reason in a few words.
std::string CheckFlagValue(const FlagSpec& flag, const std::string& value);
// "--port DEVICE", "--simulate [SCENARIO]", "--json".
std::string FlagForm(const FlagSpec& flag);

}  // namespace kestrin

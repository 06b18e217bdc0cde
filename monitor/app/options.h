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
};

std::vector<FlagSpec> AcceptedFlags();

class Options {
public:
    bool Has(std::string_view flag) const { return values_.count(std::string(flag)) != 0; }
    std::string Value(std::string_view flag, std::string fallback = {}) const;
    int Milliseconds(std::string_view flag, int fallback) const;
    void Set(const std::string& flag, std::string value) { values_[flag] = std::move(value); }

private:
    std::map<std::string, std::string> values_;
};

// The arguments after the program name. On failure, a one-line message that lists what is
// accepted.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);
std::string Usage();

}  // namespace kestrin

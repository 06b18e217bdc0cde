#pragma once
// A command and its arguments given as one setting value. It is run directly, never through a
// shell, so the value is only cut into words: blanks separate words, double quotes keep blanks
// inside one word, and inside quotes \" is a quote and \\ a backslash. Nothing else is special.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin::policy {

// The words, or why the value is not a command (empty, an open quote).
std::variant<std::vector<std::string>, std::string> SplitCommandWords(std::string_view value);

// Back to one line for messages, quoting where a word needs it.
std::string JoinCommandWords(const std::vector<std::string>& words);

// A whole number of seconds from `min` to 86400, for the limit and grace settings.
bool ParseSeconds(std::string_view text, long min, long& out);

}  // namespace kestrin::policy

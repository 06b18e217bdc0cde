#pragma once
// The words of one line of NUT's network protocol.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::nutsource {

// Words separated by spaces; a word in double quotes may hold spaces, and \" and \\ stand for
// a quote and a backslash. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> SplitNutLine(std::string_view line);

// The word quoted so the server reads it back as it is.
std::string QuoteNutWord(std::string_view word);

// A word the operator gave (a user name, a password) may be sent only when it cannot end the
// line early and so smuggle in a second command.
bool SafeNutWord(std::string_view word);

}  // namespace kestrin::nutsource

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::nut {

// Clients quote multi-word arguments and escape quotes and backslashes inside them;
// any printable character may follow a backslash outside quotes too.
// Returns nothing for a line that cannot be split: an unterminated quote, a trailing
// backslash, a control character, or more than maxWords words.
std::optional<std::vector<std::string>> SplitNutLine(std::string_view line, std::size_t maxWords = 16);

// The reverse of SplitNutLine for one value: always quoted, so an empty value or one with
// blanks survives the round trip.
std::string QuoteNutValue(std::string_view value);

// A word fit to stand unquoted in a reply (a UPS, variable or command name).
bool IsNutName(std::string_view word);

}  // namespace kestrin::nut

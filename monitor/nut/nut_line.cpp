/*
 * Splits a client's command line into words under quote and backslash rules, quotes a single value
 * so it splits back whole, and checks whether a word may stand unquoted.
 */
#include "nut_line.h"

namespace kestrin::nut {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Anything below a blank (and DEL) has no business in a command; letting it through would let
// a client smuggle a second line into a reply that echoes a word.
bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

}  // namespace

std::optional<std::vector<std::string>> SplitNutLine(std::string_view line, std::size_t maxWords) {
  // Only one trailing CR is dropped, so both LF and CRLF lines split the same.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Checked before the control test: a tab is allowed inside quotes only.
    if (c == '\t' && quoted) {
      word.push_back(c);
      continue;
    }
    if (IsControl(c)) return std::nullopt;
    if (c == '\\') {
      if (i + 1 >= line.size() || IsControl(line[i + 1])) return std::nullopt;
      word.push_back(line[++i]);
      inWord = true;
      continue;
    }
    if (c == '"') {
      // Setting inWord lets "" yield an empty word.
      quoted = !quoted;
      inWord = true;
      continue;
    }
    if (IsBlank(c) && !quoted) {
      if (inWord) {
        // The word count is checked before each push: with maxWords 2, a third word rejects the
        // line.
        if (words.size() == maxWords) return std::nullopt;
        words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
      continue;
    }
    word.push_back(c);
    inWord = true;
  }
  if (quoted) return std::nullopt;
  if (inWord) {
    if (words.size() == maxWords) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

std::string QuoteNutValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    // Only quotes and backslashes are escaped, so a"b becomes "a\"b".
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool IsNutName(std::string_view word) {
  if (word.empty() || word.size() > 64) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kestrin::nut

/*
 * Cuts a one-line command setting into program words, joins words back into one line that splits
 * to the same words, and parses a bounded count of seconds. SplitCommandWords walks the bytes
 * once, using two flags for being inside a word and inside quotes. JoinCommandWords quotes exactly
 * the words that splitting would otherwise change, so any words free of NUL, CR and LF survive the
 * round trip.
 */
#include "command_words.h"

#include <charconv>
#include <utility>

namespace kestrin::policy {

// For example, say "a \"b\"" x gives three words: say, a "b", and x. Quoted and bare text that
// touch form one word, so ab"c d"e gives the single word abc de.
std::variant<std::vector<std::string>, std::string> SplitCommandWords(std::string_view value)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Not even quoted: a program's arguments are C strings, and a setting is one line.
        if (c == '\0')
            return std::string("a NUL byte cannot be passed to a program");
        if (c == '\n' || c == '\r')
            return std::string("a command is one line");
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
                word += value[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
        } else if (c == '"') {
            // Setting inWord when a quote opens makes "" yield an empty word instead of no word at
            // all.
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::string("a double quote is not closed");
    if (inWord)
        words.push_back(std::move(word));
    // This rejects a blank value, which has no words, and also a value like "" x, whose program
    // word is empty.
    if (words.empty() || words.front().empty())
        return std::string("no program named");
    return words;
}

std::string JoinCommandWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty())
            line += ' ';
        // A bare word must not contain blank, tab, quote or backslash, since any of those would
        // change how it splits. An empty word is always quoted so that it does not vanish.
        if (!w.empty() && w.find_first_of(" \t\"\\") == std::string::npos) {
            line += w;
            continue;
        }
        line += '"';
        for (char c : w) {
            if (c == '"' || c == '\\')
                line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

// from_chars takes an optional minus sign but no plus sign or blanks, and p != end rejects
// trailing text such as 90s. With min 1, "90" stores 90, while "0", "" and "86401" all return
// false. out is written only on success.
bool ParseSeconds(std::string_view text, long min, long& out)
{
    long value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < min || value > 86'400)
        return false;
    out = value;
    return true;
}

}  // namespace kestrin::policy

/*
 * Splits one line of NUT's protocol into words, quotes a word for sending, and screens words the
 * operator gave for control bytes; SplitNutLine reads back exactly what QuoteNutWord writes.
 */
#include "nut_wire.h"

namespace kestrin::nutsource {

std::optional<std::vector<std::string>> SplitNutLine(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash takes the next character literally. A backslash that ends the line
                // is kept as itself, and the line then fails as unterminated.
                if (c == '\\' && i < line.size())
                    word += line[i++];
                else
                    word += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string QuoteNutWord(std::string_view word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

bool SafeNutWord(std::string_view word)
{
    // Bytes below 0x20, such as newline, and 0x7F are refused because they could end the command
    // line. Reading as unsigned char keeps bytes above 0x7F from turning negative, so they pass.
    for (unsigned char c : word)
        if (c < 0x20 || c == 0x7F)
            return false;
    return !word.empty();
}

}  // namespace kestrin::nutsource

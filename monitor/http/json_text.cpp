/*
 * Builds JSON text by appending to a string. AppendJsonString quotes and escapes, and IsJsonNumber
 * checks a literal against JSON's number grammar. JsonWriter appends each value to out_, and
 * first_ says whether the next item goes without a leading comma. Open and Key set first_, so a
 * container's first member and a key's value take no comma, while each value and each Close leave
 * it false so that a sibling does.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace kestrin::http {

void AppendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// A lone leading zero is accepted, but "01" fails because the '1' is left over and i stops short
// of the end; "-", "1.", "1e" and "+1" fail as well.
bool IsJsonNumber(std::string_view s)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

void JsonWriter::Comma()
{
    if (!first_)
        out_ += ',';
    first_ = false;
}

JsonWriter& JsonWriter::Open(char bracket)
{
    Comma();
    out_ += bracket;
    first_ = true;
    return *this;
}

// Close takes no comma, so closing an empty container gives "[]" or "{}".
JsonWriter& JsonWriter::Close(char bracket)
{
    out_ += bracket;
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key)
{
    Comma();
    AppendJsonString(out_, key);
    out_ += ':';
    first_ = true;  // the value that follows takes no comma
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text)
{
    Comma();
    AppendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::Integer(int64_t value)
{
    Comma();
    out_ += std::to_string(value);
    return *this;
}

// NaN and the infinities become null because JSON has no literal for them; %.15g writes 0.1 as
// "0.1" and 1e20 as "1e+20", and both are valid JSON.
JsonWriter& JsonWriter::Number(double value)
{
    Comma();
    if (!std::isfinite(value)) {
        out_ += "null";
        return *this;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    out_ += buf;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    Comma();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    Comma();
    out_ += "null";
    return *this;
}

// The text goes in exactly as given after any comma, so it has to be one whole JSON value already.
JsonWriter& JsonWriter::Raw(std::string_view json)
{
    Comma();
    out_ += json;
    return *this;
}

}  // namespace kestrin::http

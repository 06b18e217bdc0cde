#pragma once
// JSON written as it goes, commas and escapes included: the API's answers are small and flat,
// and a text from the UPS's settings or the event log must never break out of its string.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::http {

class JsonWriter {
public:
    JsonWriter& Open(char bracket);   // '{' or '['
    JsonWriter& Close(char bracket);  // '}' or ']'
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view text);
    JsonWriter& Integer(int64_t value);
    JsonWriter& Number(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A value already in JSON form (another writer's output, a number checked as one).
    JsonWriter& Raw(std::string_view json);
    std::string Take() { return std::move(out_); }

private:
    void Comma();
    std::string out_;
    bool first_ = true;
};

void AppendJsonString(std::string& out, std::string_view text);
// True when `text` is a JSON number as it stands ("220", "-1.5", "4e3"; not "0x1", "NaN", "01").
bool IsJsonNumber(std::string_view text);

}  // namespace kestrin::http

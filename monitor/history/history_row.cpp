#include "history_row.h"

namespace kestrin::history {

int ReadingIndex(std::string_view column)
{
    for (int i = 0; i < kReadingCount; ++i)
        if (column == kReadings[i].column)
            return i;
    return -1;
}

std::string StatusTokens(LinkState link, int conditions)
{
    if (link != LinkState::Ok)
        return {};
    struct Token {
        int bit;
        const char* word;
    };
    static constexpr Token kTokens[] = {
        {kOnBypass, "BYPASS"}, {kUpsOff, "OFF"},     {kOverload, "OVER"},
        {kBatteryLow, "LB"},
        {kOutputAbnormal | kBatteryLow | kOverload | kOvertemperature, "ALARM"},
    };
    std::string s = (conditions & kMainsFailed) ? "OB" : "OL";
    for (const Token& t : kTokens)
        if (conditions & t.bit)
            (s += ' ') += t.word;
    return s;
}

}  // namespace kestrin::history

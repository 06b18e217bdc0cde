#include "display_values.h"

#include <algorithm>

namespace kestrin {

namespace {

using S = quorvel::TypSample17;

struct SampleBox {
    const char* name;
    int32_t S::*reading;
};
struct FixedBox {
    const char* name;
    int32_t value;
};

// The frame carries neither rated output voltage, nominal battery voltage nor temperature;
// those boxes show fixed figures.
constexpr FixedBox kFixedBoxes[] = {
    {"Text2", 220}, {"Text4", 360}, {"Text15", 32}, {"Text16", 35}, {"Text17", 33},
};

constexpr SampleBox kSampleBoxes[] = {
    {"Text6", &S::Vi0},  {"Text9", &S::Vo0},  {"Text12", &S::Fi0}, {"Text18", &S::Io0},
    {"Text21", &S::Fo0}, {"Text7", &S::Vi1},  {"Text10", &S::Vo1}, {"Text13", &S::Fi1},
    {"Text19", &S::Io1}, {"Text22", &S::Fo1}, {"Text8", &S::Vi2},  {"Text11", &S::Vo2},
    {"Text14", &S::Fi2}, {"Text20", &S::Io2}, {"Text23", &S::Fo2},
};

constexpr SampleBox kReadouts[] = {
    {"CtlLCD1", &S::Vi0}, {"CtlLCD2", &S::Vo0}, {"CtlLCD3", &S::Fi0}, {"CtlLCD4", &S::Fo0}};

constexpr int32_t kFullBatteryVolts = 405;

}  // namespace

DisplayValues RefreshDisplays(const TypFrame& frame)
{
    const S& s = frame.Sample;
    DisplayValues out;
    for (const SampleBox& r : kReadouts)
        out.readouts.emplace_back(r.name, static_cast<float>(s.*r.reading));
    out.bars.emplace_back("ProcBar1", s.BI);
    out.bars.emplace_back("ProcBar2", RoundHalfEven(
                                          static_cast<double>(s.BV * 100) / kFullBatteryVolts));
    for (const FixedBox& b : kFixedBoxes)
        out.texts.emplace_back(b.name, std::to_string(b.value));
    out.texts.emplace_back("Text3", std::to_string(frame.BattAh));
    out.texts.emplace_back("Text5", std::to_string(frame.UpsKva));
    for (const SampleBox& b : kSampleBoxes)
        out.texts.emplace_back(b.name, std::to_string(s.*b.reading));
    // Text2..Text23 in number order, as a reader of the JSON expects them.
    std::sort(out.texts.begin(), out.texts.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.first.substr(4)) < std::stoi(b.first.substr(4));
    });
    return out;
}

float DisplayValues::Readout(std::string_view name) const
{
    for (const auto& [key, value] : readouts)
        if (key == name)
            return value;
    return 0.0f;
}

int32_t DisplayValues::Bar(std::string_view name) const
{
    for (const auto& [key, value] : bars)
        if (key == name)
            return value;
    return 0;
}

std::string DisplayValues::Text(std::string_view name) const
{
    for (const auto& [key, value] : texts)
        if (key == name)
            return value;
    return {};
}

}  // namespace kestrin

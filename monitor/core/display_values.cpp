/*
 * Turns one decoded frame into named display values: four readouts, two bars and the Text2…Text23
 * boxes. Each value comes either from a sample field, chosen through a member pointer, or from a
 * fixed figure. Every box whose reading the frame lacks gets 0 or an empty string and is listed in
 * absent. The lookup methods then read the result back by name.
 */
#include "display_values.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestrin {

namespace {

using S = quorvel::TypSample17;

// A box name paired with a pointer to the sample field that feeds it.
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

// Each box in this table is shown only when the frame has that box's own reading.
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
    out.readouts.reserve(std::size(kReadouts));
    out.bars.reserve(2);
    out.texts.reserve(std::size(kFixedBoxes) + 2 + std::size(kSampleBoxes));
    // The sample field's member pointer is mapped to the frame's reading id before Has is asked.
    const auto has = [&frame](int32_t S::*reading) { return frame.Has(SampleReading(reading)); };
    const auto absent = [&out](const char* name) { out.absent.emplace_back(name); };

    // A missing readout shows 0.0 and is also listed in absent, so a reader can tell it from a
    // measured zero.
    for (const SampleBox& r : kReadouts) {
        out.readouts.emplace_back(r.name, has(r.reading) ? static_cast<float>(s.*r.reading) : 0.0f);
        if (!has(r.reading))
            absent(r.name);
    }
    out.bars.emplace_back("ProcBar1", has(&S::BI) ? s.BI : 0);
    if (!has(&S::BI))
        absent("ProcBar1");
    // The frame's own charge figure comes first; otherwise the bar is the battery voltage as a
    // percentage of kFullBatteryVolts. For example, BV 360 gives 36000 / 405 ≈ 88.9 before
    // RoundHalfEven.
    if (frame.Has(ReadingId::BattCharge)) {
        out.bars.emplace_back("ProcBar2", frame.BattCharge);
    } else if (has(&S::BV)) {
        // In double: a NUT server may report any battery voltage, and BV x 100 overflows.
        out.bars.emplace_back("ProcBar2", RoundHalfEven(static_cast<double>(s.BV) * 100.0 /
                                                        kFullBatteryVolts));
    } else {
        out.bars.emplace_back("ProcBar2", 0);
        absent("ProcBar2");
    }
    // Text2..Text23 in number order, as a reader of the JSON expects them: each box goes to
    // the slot of its number, since sorting by name at every refresh cost more than the rest.
    std::array<std::pair<std::string, std::string>, 24> slots;
    // "TextN" gives slot N once the four letters are skipped. Every number from 2 to 23 appears
    // once across the tables, so no slot is written twice, and the modulo keeps the index inside
    // the array.
    const auto text = [&](const char* name, bool present, int32_t value) {
        slots[std::strtoul(name + 4, nullptr, 10) % slots.size()] =
            {name, present ? std::to_string(value) : std::string()};
        if (!present)
            absent(name);
    };
    // All fixed figures share one reading id, so they show or are absent together.
    for (const FixedBox& b : kFixedBoxes)
        text(b.name, frame.Has(ReadingId::FixedFigures), b.value);
    text("Text3", frame.Has(ReadingId::BattAh), frame.BattAh);
    text("Text5", frame.Has(ReadingId::UpsKva), frame.UpsKva);
    for (const SampleBox& b : kSampleBoxes)
        text(b.name, has(b.reading), s.*b.reading);
    // Slots 0 and 1 are never filled and are skipped, so texts holds the 22 boxes in number order.
    for (auto& slot : slots)
        if (!slot.first.empty())
            out.texts.push_back(std::move(slot));
    return out;
}

// This is the only way to tell a missing reading from a real 0 or an empty text.
bool DisplayValues::Absent(std::string_view name) const
{
    return std::find(absent.begin(), absent.end(), name) != absent.end();
}

float DisplayValues::Readout(std::string_view name) const
{
    // An unknown name gets 0.0, just as an absent readout does.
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
    // An empty string is returned both for an unknown name and for a box whose reading is absent.
    for (const auto& [key, value] : texts)
        if (key == name)
            return value;
    return {};
}

}  // namespace kestrin

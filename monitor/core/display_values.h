#pragma once
// The readings as the window shows them, keyed by its control names, so the window and the
// headless front end cannot drift apart.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/frame.h"

namespace kestrin {

struct DisplayValues {
    std::vector<std::pair<std::string, float>> readouts;   // CtlLCD1..CtlLCD4
    std::vector<std::pair<std::string, int32_t>> bars;     // ProcBar1, ProcBar2
    std::vector<std::pair<std::string, std::string>> texts;  // Text2..Text23
    // Controls whose reading the source does not have: shown blank, never as a number. Their
    // entries above read 0 or an empty text.
    std::vector<std::string> absent;

    // Lookups by control name; a missing name gives 0 or an empty text.
    float Readout(std::string_view name) const;
    int32_t Bar(std::string_view name) const;
    std::string Text(std::string_view name) const;
    bool Absent(std::string_view name) const;
};

DisplayValues RefreshDisplays(const TypFrame& frame);

}  // namespace kestrin

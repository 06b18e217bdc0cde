// Feeds arbitrary text as a NUT server's answer to LIST VAR: each line is split into words,
// VAR lines fill the variables, and the variables become the frame and the displays the
// window shows. Whatever the server says, nothing may crash, a reading marked present must
// come from a variable the server sent, and a quoted word must read back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/display_values.h"
#include "core/status.h"
#include "sources/nut/nut_mapping.h"
#include "sources/nut/nut_wire.h"

using namespace kestrin;
using namespace kestrin::nutsource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    NutVars vars;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const auto words = SplitNutLine(line);
        if (!words)
            continue;
        for (const std::string& word : *words) {
            const auto back = SplitNutLine(QuoteNutWord(word));
            if (!back || back->size() != 1 || back->front() != word)
                __builtin_trap();
        }
        if (words->size() == 4 && (*words)[0] == "VAR")
            vars[(*words)[2]] = (*words)[3];
    }
    const auto frame = MapNutVariables(vars);
    if (frame && !vars.count("ups.status"))
        __builtin_trap();
    if (!frame)
        return 0;
    if (frame->Has(ReadingId::FixedFigures))
        __builtin_trap();
    // The charging rate comes back only from the name Kestrin's own NUT server serves it by.
    if (frame->Has(ReadingId::BI) && !vars.count("battery.charge.rate"))
        __builtin_trap();
    if (frame->Has(ReadingId::BV) && !vars.count("battery.voltage"))
        __builtin_trap();
    TypFrame evaluated = *frame;
    UpsStatus status;
    ViewState view;
    EvaluateStatus(evaluated, status, view);
    const DisplayValues displays = RefreshDisplays(evaluated);
    for (const std::string& name : displays.absent)
        if (!displays.Text(name).empty())
            __builtin_trap();
    return 0;
}

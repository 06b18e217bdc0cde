/*
 * Turns one UPS's published readings into its overview row, then renders the row's cells and the
 * window title. RoomRowOf reads status, alarm, per-phase load and charge only while the UPS
 * communicates, and derives trouble from what it found. The text helpers format a row, and
 * RoomTitle counts the troubled rows.
 */
#include "window/room_row.h"

#include <algorithm>
#include <charconv>

#include "core/vocabulary.h"

namespace kestrin {

namespace {

// from_chars, not stod: the program's locale may write a decimal comma.
std::optional<double> Number(const UpsReadings& r, const char* variable)
{
    const auto text = VariableValue(r, variable);
    double value = 0;
    // A missing variable and text that does not start with a number both give no value. Trailing
    // text after a number is accepted.
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

bool HasWord(const std::string& words, std::string_view word)
{
    // Walks the space-separated words; `at <= size` lets the word after the final space be
    // checked. For example, "OB LB" with "LB": the first end is 2 and gives "OB", then at is 3 and
    // end is 5, which gives "LB".
    for (size_t at = 0; at <= words.size();) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (std::string_view(words).substr(at, end - at) == word)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

RoomRow RoomRowOf(const UpsReadings& r)
{
    RoomRow row;
    row.name = r.identity.name;
    row.communicating = r.commOk;
    // Values kept from before contact was lost are no reading: the row shows none of them.
    if (r.commOk) {
        row.status = StatusText(r);
        row.alarm = AlarmLine(r);
        for (const char* phase : {"output.L1.power.percent", "output.L2.power.percent", "output.L3.power.percent"})
            if (const auto v = Number(r, phase))
                row.load = std::max(row.load.value_or(0.0), *v);
        row.charge = Number(r, "battery.charge");
    }
    // A status without OL counts as trouble, so a communicating UPS with an empty status, or with
    // OB, is flagged.
    row.trouble = !row.communicating || !row.alarm.empty() || !HasWord(row.status, "OL") || HasWord(row.status, "LB");
    return row;
}

std::string RoomStateText(const RoomRow& row)
{
    if (!row.communicating)
        return "通讯中断 (communication lost)";
    return row.alarm.empty() ? row.status : row.status + " · 告警 (alarm): " + row.alarm;
}

std::string PercentText(const std::optional<double>& value)
{
    if (!value)
        return {};
    // to_chars, not printf: the window's locale may write a decimal comma.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *value).ptr;
    return std::string(text, end) + " %";
}

std::string RoomTitle(const std::vector<RoomRow>& rows, const std::string& shown)
{
    const auto trouble = std::count_if(rows.begin(), rows.end(), [](const RoomRow& r) { return r.trouble; });
    std::string title = trouble ? "⚠ " + std::to_string(trouble) + " · " : std::string();
    title += "Kestrin - ";
    title += shown.empty() ? "全部UPS (All UPSes) (" + std::to_string(rows.size()) + ")" : shown;
    return title;
}

}  // namespace kestrin

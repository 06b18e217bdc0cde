/*
 * Turns one LIST VAR answer into the serial frame's record. MapNutVariables walks kVariables and
 * picks, for each row, the NUT name that fits whether that row's side is single- or three-phase.
 * It parses the figure into the frame's scaled integer and marks that reading present, then
 * ApplyStatus sets conditions from the ups.status words and the ups.alarm text. InstantCommandFor
 * separately picks the upstream instant command name for an operator's request, preferring the
 * first one the server lists.
 */
#include "nut_mapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/status.h"
#include "core/vocabulary.h"

namespace kestrin::nutsource {

namespace {

// Which of a UPS's sides decides whether a reading has a phase B and C.
enum class Side { Input, Output, Whole };

// On a three-phase side the NUT name is the one VariableForReading gives for namedBy, so Fi1 and
// Fi2 read Fi0's variable; on a single-phase side singlePhase is used, and an empty one leaves the
// reading absent. Whole rows always take namedBy's name because ThreePhase answers true for them.
struct VariableRow {
    ReadingId reading;
    Side side;
    ReadingId namedBy;             // whose NUT name it has on a three-phase side
    std::string_view singlePhase;  // its name on a single-phase side; empty: no such reading there
};

// Phase B and C of a single-phase side stay absent: blank, not zero. The frame has one input
// frequency for each phase, and NUT one for the side, which stands for all three.
constexpr VariableRow kVariables[] = {
    {ReadingId::BV, Side::Whole, ReadingId::BV, "battery.voltage"},
    {ReadingId::BattCharge, Side::Whole, ReadingId::BattCharge, "battery.charge"},
    {ReadingId::BI, Side::Whole, ReadingId::BI, "battery.charge.rate"},
    {ReadingId::BattAh, Side::Whole, ReadingId::BattAh, "battery.capacity"},
    {ReadingId::UpsKva, Side::Whole, ReadingId::UpsKva, "ups.power.nominal"},
    {ReadingId::Vi0, Side::Input, ReadingId::Vi0, "input.voltage"},
    {ReadingId::Vi1, Side::Input, ReadingId::Vi1, ""},
    {ReadingId::Vi2, Side::Input, ReadingId::Vi2, ""},
    {ReadingId::Fi0, Side::Input, ReadingId::Fi0, "input.frequency"},
    {ReadingId::Fi1, Side::Input, ReadingId::Fi0, ""},
    {ReadingId::Fi2, Side::Input, ReadingId::Fi0, ""},
    {ReadingId::Vo0, Side::Output, ReadingId::Vo0, "output.voltage"},
    {ReadingId::Vo1, Side::Output, ReadingId::Vo1, ""},
    {ReadingId::Vo2, Side::Output, ReadingId::Vo2, ""},
    {ReadingId::Io0, Side::Output, ReadingId::Io0, "ups.load"},
    {ReadingId::Io1, Side::Output, ReadingId::Io1, ""},
    {ReadingId::Io2, Side::Output, ReadingId::Io2, ""},
    {ReadingId::Fo0, Side::Output, ReadingId::Fo0, "output.frequency"},
    {ReadingId::Fo1, Side::Output, ReadingId::Fo0, ""},
    {ReadingId::Fo2, Side::Output, ReadingId::Fo0, ""},
};

// A side is three-phase when the server says so or names a second phase.
struct SideRow {
    Side side;
    std::string_view phases;
    std::string_view secondPhase[2];
};
constexpr SideRow kSides[] = {
    {Side::Input, "input.phases", {"input.L2-N.voltage", "input.L2.current"}},
    {Side::Output, "output.phases", {"output.L2-N.voltage", "output.L2.power.percent"}},
};

// Only text that from_chars consumes entirely as a finite number counts, so "230V", "" or "nan"
// give nothing. The product with scale must fit int32 before RoundHalfEven turns it into an
// integer: "12.5" with scale 2.0 gives 25, "3e9" with scale 1 gives nothing.
std::optional<int32_t> Number(std::string_view text, double scale)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    value *= scale;
    if (value < -2147483648.0 || value > 2147483647.0)
        return std::nullopt;
    return RoundHalfEven(value);
}

// An empty name finds nothing, which is how rows without a single-phase name stay absent.
const std::string* Find(const NutVars& vars, std::string_view name)
{
    if (name.empty())
        return nullptr;
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
}

// A phases variable, when present, decides alone, and only "3" counts; without it, any
// second-phase variable makes the side three-phase.
bool ThreePhase(const NutVars& vars, Side side)
{
    for (const SideRow& row : kSides) {
        if (row.side != side)
            continue;
        if (const std::string* phases = Find(vars, row.phases))
            return *phases == "3";
        return std::any_of(std::begin(row.secondPhase), std::end(row.secondPhase),
                           [&](std::string_view name) { return Find(vars, name) != nullptr; });
    }
    return true;  // Whole: the same name either way
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Words are split on single spaces with empty ones dropped, so "OL  CHRG" gives two. A listed word
// sets its condition, and a word that is not there leaves that condition as the frame already has
// it. Alarm phrases found in the lower-cased alarm text then clear their conditions; they run
// last, so they win over the status words.
void ApplyStatus(std::string_view status, std::string_view alarm, TypFrame& frame)
{
    std::vector<std::string_view> words;
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find(' ', at), status.size());
        if (end > at)
            words.push_back(status.substr(at, end - at));
        at = end + 1;
    }
    for (const StatusWord& row : StatusWords())
        if (row.sets && std::find(words.begin(), words.end(), row.word) != words.end())
            SetCondition(frame, *row.sets, row.value);
    const std::string text = Lower(alarm);
    for (const AlarmText& row : AlarmTexts())
        if (text.find(row.phrase) != std::string::npos)
            SetCondition(frame, row.condition, false);
}

}  // namespace

std::optional<TypFrame> MapNutVariables(const NutVars& vars)
{
    const std::string* status = Find(vars, "ups.status");
    // Padding with spaces makes WAIT match only as a whole word, and a status of nothing but
    // spaces counts as empty.
    if (!status || status->find_first_not_of(' ') == std::string::npos ||
        (" " + *status + " ").find(" WAIT ") != std::string::npos)
        return std::nullopt;
    TypFrame frame;
    // Every reading starts absent; only those parsed below are marked present.
    frame.Present = 0;
    // Indexed by static_cast<int>(Side), so this order must follow the enum: Input, Output, Whole.
    const bool threePhase[] = {ThreePhase(vars, Side::Input), ThreePhase(vars, Side::Output),
                               true};
    for (const VariableRow& row : kVariables) {
        const Variable* named = VariableForReading(row.namedBy);
        const std::string_view name = threePhase[static_cast<int>(row.side)] ? named->name : row.singlePhase;
        const std::string* text = Find(vars, name);
        // The NUT figure is divided by readingScale; a missing variable or unparseable figure
        // leaves the reading absent rather than zero.
        const std::optional<int32_t> value = text ? Number(*text, 1.0 / named->readingScale) : std::nullopt;
        if (!value)
            continue;
        if (auto member = SampleMember(row.reading))
            frame.Sample.*member = *value;
        else if (row.reading == ReadingId::BattAh)
            frame.BattAh = *value;
        else if (row.reading == ReadingId::UpsKva)
            frame.UpsKva = *value;
        else if (row.reading == ReadingId::BattCharge)
            frame.BattCharge = *value;
        frame.SetPresent(row.reading, true);
    }
    const std::string* alarm = Find(vars, "ups.alarm");
    ApplyStatus(*status, alarm ? std::string_view(*alarm) : std::string_view(), frame);
    return frame;
}

// Upstream rows for the request are tried in table order, and the first the server lists wins, or
// the first of all when there is no list. Failing that, every candidate is joined into why, giving
// e.g. "does not list a or b". why is written whenever the result is empty, so it must not be
// null.
std::string InstantCommandFor(Command request, const NutCommandList* listed, std::string* why)
{
    std::string tried;
    for (const InstantCommand& row : InstantCommands()) {
        if (row.command != request || !row.upstream)
            continue;
        if (!listed || listed->count(row.name))
            return std::string(row.name);
        tried += (tried.empty() ? "" : " or ") + std::string(row.name);
    }
    if (!tried.empty())
        *why = "does not list " + tried;
    else
        *why = "has no instant command for " + std::string(CommandName(static_cast<uint8_t>(request)));
    return {};
}

}  // namespace kestrin::nutsource

#include "nut_mapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/status.h"

namespace kestrin::nutsource {

namespace {

// Which of a UPS's sides decides whether a reading has a phase B and C.
enum class Side { Input, Output, Whole };

struct VariableRow {
    ReadingId reading;
    Side side;
    std::string_view threePhase;   // the name on a three-phase side
    std::string_view singlePhase;  // on a single-phase side; empty: no such reading there
    double scale;                  // NUT's unit to the reading's
};

// Phase B and C of a single-phase side stay absent: blank, not zero. The frame has one input
// frequency for all three phases, and so has NUT.
constexpr VariableRow kVariables[] = {
    {ReadingId::BV, Side::Whole, "battery.voltage", "battery.voltage", 1},
    {ReadingId::BattCharge, Side::Whole, "battery.charge", "battery.charge", 1},
    {ReadingId::BattAh, Side::Whole, "battery.capacity", "battery.capacity", 1},
    {ReadingId::UpsKva, Side::Whole, "ups.power.nominal", "ups.power.nominal", 0.001},
    {ReadingId::Vi0, Side::Input, "input.L1-N.voltage", "input.voltage", 1},
    {ReadingId::Vi1, Side::Input, "input.L2-N.voltage", "", 1},
    {ReadingId::Vi2, Side::Input, "input.L3-N.voltage", "", 1},
    {ReadingId::Fi0, Side::Input, "input.frequency", "input.frequency", 1},
    {ReadingId::Fi1, Side::Input, "input.frequency", "", 1},
    {ReadingId::Fi2, Side::Input, "input.frequency", "", 1},
    {ReadingId::Vo0, Side::Output, "output.L1-N.voltage", "output.voltage", 1},
    {ReadingId::Vo1, Side::Output, "output.L2-N.voltage", "", 1},
    {ReadingId::Vo2, Side::Output, "output.L3-N.voltage", "", 1},
    {ReadingId::Io0, Side::Output, "output.L1.power.percent", "ups.load", 1},
    {ReadingId::Io1, Side::Output, "output.L2.power.percent", "", 1},
    {ReadingId::Io2, Side::Output, "output.L3.power.percent", "", 1},
    {ReadingId::Fo0, Side::Output, "output.frequency", "output.frequency", 1},
    {ReadingId::Fo1, Side::Output, "output.frequency", "", 1},
    {ReadingId::Fo2, Side::Output, "output.frequency", "", 1},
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

// ups.status words. Applied in this order, so a status with both OL and OB reads on battery.
struct StatusWordRow {
    std::string_view word;
    Condition condition;
    bool value;
};
constexpr StatusWordRow kStatusWords[] = {
    {"OL", Condition::InputOk, true},  {"OB", Condition::InputOk, false},
    {"LB", Condition::BattOk, false},  {"BYPASS", Condition::Bypass, true},
    {"OVER", Condition::LoadOk, false}, {"OFF", Condition::UpsOff, true},
};

// NUT has no status word for these; drivers put them in ups.alarm as text.
struct AlarmRow {
    std::string_view phrase;  // lower case, found anywhere in the alarm text
    Condition condition;
};
constexpr AlarmRow kAlarmPhrases[] = {
    {"output voltage", Condition::OutOk},
    {"temperature", Condition::TempOk},
    {"overload", Condition::LoadOk},
    {"battery voltage", Condition::BattOk},
};

// The operator's requests as NUT's instant commands, the names Kestrin's own server offers
// for them; silence falls back to the second name on servers that list only that one.
struct CommandRow {
    Command request;
    std::string_view names[2];
};
constexpr CommandRow kCommands[] = {
    {Command::Silence, {"beeper.mute", "beeper.disable"}},
    {Command::PowerOn, {"load.on", ""}},
    {Command::Shutdown, {"load.off", ""}},
};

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

const std::string* Find(const NutVars& vars, std::string_view name)
{
    if (name.empty())
        return nullptr;
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
}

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

void ApplyStatus(std::string_view status, std::string_view alarm, TypFrame& frame)
{
    std::vector<std::string_view> words;
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find(' ', at), status.size());
        if (end > at)
            words.push_back(status.substr(at, end - at));
        at = end + 1;
    }
    for (const StatusWordRow& row : kStatusWords)
        if (std::find(words.begin(), words.end(), row.word) != words.end())
            SetCondition(frame, row.condition, row.value);
    const std::string text = Lower(alarm);
    for (const AlarmRow& row : kAlarmPhrases)
        if (text.find(row.phrase) != std::string::npos)
            SetCondition(frame, row.condition, false);
}

}  // namespace

std::optional<TypFrame> MapNutVariables(const NutVars& vars)
{
    const std::string* status = Find(vars, "ups.status");
    if (!status || status->find_first_not_of(' ') == std::string::npos ||
        (" " + *status + " ").find(" WAIT ") != std::string::npos)
        return std::nullopt;
    TypFrame frame;
    frame.Present = 0;
    const bool threePhase[] = {ThreePhase(vars, Side::Input), ThreePhase(vars, Side::Output),
                               true};
    for (const VariableRow& row : kVariables) {
        const std::string_view name =
            threePhase[static_cast<int>(row.side)] ? row.threePhase : row.singlePhase;
        const std::string* text = Find(vars, name);
        const std::optional<int32_t> value = text ? Number(*text, row.scale) : std::nullopt;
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

std::string InstantCommandFor(Command request, const NutCommandList* listed, std::string* why)
{
    for (const CommandRow& row : kCommands) {
        if (row.request != request)
            continue;
        if (!listed)
            return std::string(row.names[0]);
        std::string tried;
        for (std::string_view name : row.names) {
            if (name.empty())
                continue;
            if (listed->count(name))
                return std::string(name);
            tried += (tried.empty() ? "" : " or ") + std::string(name);
        }
        *why = "does not list " + tried;
        return {};
    }
    *why = "has no instant command for " + std::string(CommandName(static_cast<uint8_t>(request)));
    return {};
}

}  // namespace kestrin::nutsource

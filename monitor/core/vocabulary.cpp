/*
 * Holds the vocabulary the faces share. It has a table of NUT-named variables, each with a value
 * function over UpsReadings, the presence bits it needs, its reading and an optional metrics
 * description. It also holds status words, alarm texts and instant commands. Lookups scan the
 * tables linearly. A variable is served only when at least one of its presence bits is set or,
 * with no bits, when it is a number or a non-empty string. StatusText and AlarmLine join raised
 * items with spaces in table order. Every function reads only the given UpsReadings copy and the
 * fixed tables.
 */
#include "vocabulary.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

std::string Num(int32_t v) { return std::to_string(v); }
constexpr uint32_t Bit(ReadingId id) { return ReadingBit(id); }
// Set when any of the three output load readings is present.
constexpr uint32_t kLoads = Bit(ReadingId::Io0) | Bit(ReadingId::Io1) | Bit(ReadingId::Io2);

// A side with only phase A is a single-phase side; the serial UPS has all three.
int32_t Phases(const UpsReadings& r, uint32_t laterPhases) { return (r.present & laterPhases) != 0 ? 3 : 1; }

// The highest load among the phases the source gave.
int32_t HighestLoad(const UpsReadings& r)
{
    // Only the phases the source gave count, and the result never drops below 0; with Io = {30,
    // 55, 40} and phase C absent, the result is 55.
    int32_t most = 0;
    const ReadingId ids[] = {ReadingId::Io0, ReadingId::Io1, ReadingId::Io2};
    for (int i = 0; i < 3; ++i)
        if (r.Has(ids[i]))
            most = std::max(most, r.Io[static_cast<std::size_t>(i)]);
    return most;
}

// The single-phase name of a three-phase side: the mean of the phases the source gave, as NUT
// reads a voltage without a phase. Clients that know only input.voltage then show a figure.
std::string MeanOfPhases(const UpsReadings& r, const std::array<int32_t, 3>& values, const ReadingId (&ids)[3])
{
    // Only present phases are averaged, so a missing phase does not pull the mean toward zero.
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i)
        if (r.Has(ids[i])) {
            sum += values[static_cast<std::size_t>(i)];
            ++count;
        }
    // With no phase present the value is empty.
    if (count == 0)
        return {};
    // Rounded to tenths with the current rounding mode, by default half to even. With 229, 230 and
    // 232, the sum 691 gives 2303.33 tenths, then 2303, then "230.3". With three phases at 230,
    // the result is 2300 tenths, which prints as "230".
    const double tenths = std::nearbyint(sum * 10.0 / count);
    if (std::fmod(tenths, 10.0) == 0)
        return std::to_string(static_cast<int64_t>(tenths / 10));
    std::string text = std::to_string(static_cast<int64_t>(tenths));
    // A value below one volt needs a leading zero before the point: 7 tenths becomes "07" and then
    // "0.7", and -5 tenths becomes "-05" and then "-0.5".
    if (tenths < 0 && tenths > -10)
        text.insert(1, "0");
    else if (tenths >= 0 && tenths < 10)
        text.insert(0, "0");
    text.insert(text.size() - 1, ".");
    return text;
}

// Ordered like the Vi and Vo arrays, so index i pairs a value with its presence bit.
constexpr ReadingId kInputVoltages[3] = {ReadingId::Vi0, ReadingId::Vi1, ReadingId::Vi2};
constexpr ReadingId kOutputVoltages[3] = {ReadingId::Vo0, ReadingId::Vo1, ReadingId::Vo2};

// Rated values the window shows as constants: the frame carries neither.
constexpr int32_t kRatedOutputVoltage = 220;
constexpr int32_t kNominalBatteryVoltage = 360;

// Identity strings pass through as they are; an empty one makes the variable unsupplied.
std::string Text(const std::string& s) { return s; }

// The order is LIST VAR's: alphabetical, as upsd gives them.
const std::vector<Variable> kVariables = {
    {"battery.capacity", "Battery capacity (Ah)", "Ah", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.battAh); }, Bit(ReadingId::BattAh), ReadingId::BattAh,
     {"ups_battery_capacity_ampere_hours", {}, {}, 1, "Battery capacity in ampere-hours."}},
    {"battery.charge", "Battery charge (percent of full)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Has(ReadingId::BattCharge) ? r.battCharge : BatteryChargePercent(r.BV)); },
     Bit(ReadingId::BattCharge) | Bit(ReadingId::BV), ReadingId::BattCharge,
     {"ups_battery_charge_ratio", {}, {}, 0.01, "Battery charge, 0 to 1 of full."}},
    {"battery.charge.rate", "Battery charging rate (percent)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.BI); }, Bit(ReadingId::BI), ReadingId::BI,
     {"ups_battery_charge_rate_ratio", {}, {}, 0.01, "Battery charging rate, 0 to 1."}},
    {"battery.voltage", "Battery voltage (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.BV); }, Bit(ReadingId::BV), ReadingId::BV,
     {"ups_battery_voltage_volts", {}, {}, 1, "Battery voltage."}},
    {"battery.voltage.nominal", "Nominal battery voltage (V)", "V", ValueKind::Number,
     [](const UpsReadings&) { return Num(kNominalBatteryVoltage); }, Bit(ReadingId::FixedFigures), ReadingId::Count,
     {"ups_battery_voltage_nominal_volts", {}, {}, 1, "Nominal battery voltage."}},
    {"device.location", "Device physical location", "", ValueKind::String,
     [](const UpsReadings& r) { return Text(r.identity.location); }},
    {"device.mfr", "Device manufacturer", "", ValueKind::String, [](const UpsReadings& r) { return Text(r.identity.mfr); }},
    {"device.model", "Device model", "", ValueKind::String, [](const UpsReadings& r) { return Text(r.identity.model); }},
    {"device.serial", "Device serial number", "", ValueKind::String,
     [](const UpsReadings& r) { return Text(r.identity.serial); }},
    {"device.type", "Device type", "", ValueKind::String, [](const UpsReadings&) { return std::string("ups"); }},
    {"driver.name", "Driver name", "", ValueKind::String, [](const UpsReadings&) { return std::string("kestrin"); }},
    {"input.L1-N.voltage", "Input voltage, phase A to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[0]); }, Bit(ReadingId::Vi0), ReadingId::Vi0,
     {"ups_input_voltage_volts", "line", "L1-N", 1, "Input voltage, phase to neutral."}},
    {"input.L2-N.voltage", "Input voltage, phase B to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[1]); }, Bit(ReadingId::Vi1), ReadingId::Vi1,
     {"ups_input_voltage_volts", "line", "L2-N", 1, "Input voltage, phase to neutral."}},
    {"input.L3-N.voltage", "Input voltage, phase C to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[2]); }, Bit(ReadingId::Vi2), ReadingId::Vi2,
     {"ups_input_voltage_volts", "line", "L3-N", 1, "Input voltage, phase to neutral."}},
    // One frequency a side, as NUT names it; phase B's and C's have no NUT name.
    {"input.frequency", "Input line frequency (Hz)", "Hz", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Fi[0]); }, Bit(ReadingId::Fi0), ReadingId::Fi0,
     {"ups_input_frequency_hertz", {}, {}, 1, "Input line frequency."}},
    {"input.phases", "Input phases", "", ValueKind::Number,
     [](const UpsReadings& r) { return Num(Phases(r, Bit(ReadingId::Vi1) | Bit(ReadingId::Vi2))); },
     Bit(ReadingId::Vi0) | Bit(ReadingId::Vi1) | Bit(ReadingId::Vi2)},
    {"input.voltage", "Input voltage, mean of the phases (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return MeanOfPhases(r, r.Vi, kInputVoltages); },
     Bit(ReadingId::Vi0) | Bit(ReadingId::Vi1) | Bit(ReadingId::Vi2)},
    {"output.L1-N.voltage", "Output voltage, phase A to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[0]); }, Bit(ReadingId::Vo0), ReadingId::Vo0,
     {"ups_output_voltage_volts", "line", "L1-N", 1, "Output voltage, phase to neutral."}},
    {"output.L2-N.voltage", "Output voltage, phase B to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[1]); }, Bit(ReadingId::Vo1), ReadingId::Vo1,
     {"ups_output_voltage_volts", "line", "L2-N", 1, "Output voltage, phase to neutral."}},
    {"output.L3-N.voltage", "Output voltage, phase C to neutral (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[2]); }, Bit(ReadingId::Vo2), ReadingId::Vo2,
     {"ups_output_voltage_volts", "line", "L3-N", 1, "Output voltage, phase to neutral."}},
    {"output.L1.power.percent", "Output load, phase A (percent)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[0]); }, Bit(ReadingId::Io0), ReadingId::Io0,
     {"ups_output_load_ratio", "line", "L1", 0.01, "Output load of a phase, 0 to 1 of its rating."}},
    {"output.L2.power.percent", "Output load, phase B (percent)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[1]); }, Bit(ReadingId::Io1), ReadingId::Io1,
     {"ups_output_load_ratio", "line", "L2", 0.01, "Output load of a phase, 0 to 1 of its rating."}},
    {"output.L3.power.percent", "Output load, phase C (percent)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[2]); }, Bit(ReadingId::Io2), ReadingId::Io2,
     {"ups_output_load_ratio", "line", "L3", 0.01, "Output load of a phase, 0 to 1 of its rating."}},
    {"output.frequency", "Output frequency (Hz)", "Hz", ValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Fo[0]); }, Bit(ReadingId::Fo0), ReadingId::Fo0,
     {"ups_output_frequency_hertz", {}, {}, 1, "Output frequency."}},
    {"output.phases", "Output phases", "", ValueKind::Number,
     [](const UpsReadings& r) {
         // Loads count as output phases too: any of Vo1, Vo2, Io1 or Io2 makes three, so a source
         // with only Vo0 and Io0 reports 1.
         return Num(Phases(r, Bit(ReadingId::Vo1) | Bit(ReadingId::Vo2) | Bit(ReadingId::Io1) | Bit(ReadingId::Io2)));
     },
     Bit(ReadingId::Vo0) | Bit(ReadingId::Vo1) | Bit(ReadingId::Vo2) | kLoads},
    {"output.voltage", "Output voltage, mean of the phases (V)", "V", ValueKind::Number,
     [](const UpsReadings& r) { return MeanOfPhases(r, r.Vo, kOutputVoltages); },
     Bit(ReadingId::Vo0) | Bit(ReadingId::Vo1) | Bit(ReadingId::Vo2)},
    {"output.voltage.nominal", "Rated output voltage (V)", "V", ValueKind::Number,
     [](const UpsReadings&) { return Num(kRatedOutputVoltage); }, Bit(ReadingId::FixedFigures), ReadingId::Count,
     {"ups_output_voltage_nominal_volts", {}, {}, 1, "Rated output voltage."}},
    {"ups.alarm", "UPS alarms", "", ValueKind::String, [](const UpsReadings& r) { return AlarmLine(r); }},
    {"ups.load", "Load on the UPS (percent, highest phase)", "%", ValueKind::Number,
     [](const UpsReadings& r) { return Num(HighestLoad(r)); }, kLoads, ReadingId::Count,
     {"ups_load_ratio", {}, {}, 0.01, "Load on the UPS, its most loaded phase, 0 to 1."}},
    {"ups.mfr", "UPS manufacturer", "", ValueKind::String, [](const UpsReadings& r) { return Text(r.identity.mfr); }},
    {"ups.model", "UPS model", "", ValueKind::String, [](const UpsReadings& r) { return Text(r.identity.model); }},
    {"ups.power.nominal", "UPS rated apparent power (VA)", "VA", ValueKind::Number,
     [](const UpsReadings& r) { return std::to_string(int64_t{r.upsKva} * 1000); }, Bit(ReadingId::UpsKva), ReadingId::UpsKva,
     {"ups_power_nominal_volt_amperes", {}, {}, 1, "Rated apparent power."}, 1000},
    {"ups.serial", "UPS serial number", "", ValueKind::String, [](const UpsReadings& r) { return Text(r.identity.serial); }},
    {"ups.status", "UPS status", "", ValueKind::String, [](const UpsReadings& r) { return StatusText(r); }},
};

// Checks the same four conditions as kAlarmTexts, so ALARM is raised exactly when ups.alarm is
// non-empty.
bool AnyAlarm(const UpsReadings& r) { return !r.outOk || !r.battOk || !r.loadOk || !r.tempOk; }

// The table order is the order of ups.status. OL and OB both hinge on inputOk, so exactly one of
// them appears; failed input with a low battery gives "OB LB ALARM".
const std::vector<StatusWord> kStatusWords = {
    {"OL", "on line: the mains feed the UPS", [](const UpsReadings& r) { return r.inputOk; }, Condition::InputOk, true},
    {"OB", "on battery", [](const UpsReadings& r) { return !r.inputOk; }, Condition::InputOk, false},
    {"BYPASS", "the load is on the bypass", [](const UpsReadings& r) { return r.isBypass; }, Condition::Bypass, true},
    {"OFF", "the UPS's output is off", [](const UpsReadings& r) { return r.upsOff; }, Condition::UpsOff, true},
    {"OVER", "output overload", [](const UpsReadings& r) { return !r.loadOk; }, Condition::LoadOk, false},
    {"LB", "battery low", [](const UpsReadings& r) { return !r.battOk; }, Condition::BattOk, false},
    {"ALARM", "an alarm is set (ups.alarm)", AnyAlarm, std::nullopt},
    {"FSD", "forced shutdown: the hosts on the UPS are going down", [](const UpsReadings& r) { return r.forcedShutdown; },
     std::nullopt},
};

const std::vector<AlarmText> kAlarmTexts = {
    {Condition::OutOk, "Output voltage abnormal!", "output voltage"},
    {Condition::BattOk, "Battery voltage abnormal!", "battery voltage"},
    {Condition::LoadOk, "Output overload!", "overload"},
    {Condition::TempOk, "Temperature abnormal!", "temperature"},
};

// Bypass and UpsOff are inverted so that true always means the normal state; a value outside the
// enum counts as normal.
bool ConditionOk(const UpsReadings& r, Condition c)
{
    switch (c) {
    case Condition::InputOk: return r.inputOk;
    case Condition::OutOk: return r.outOk;
    case Condition::BattOk: return r.battOk;
    case Condition::LoadOk: return r.loadOk;
    case Condition::TempOk: return r.tempOk;
    case Condition::Bypass: return !r.isBypass;
    case Condition::UpsOff: return !r.upsOff;
    }
    return true;
}

// Two names lead to Silence and two to Shutdown; name lookups see only the entries marked offered.
const std::vector<InstantCommand> kCommands = {
    {"beeper.mute", "Silence the UPS alarm sound", UpsRequest::Silence, Command::Silence, true, true},
    // Some drivers list only this one for the same button.
    {"beeper.disable", "Disable the UPS alarm sound", UpsRequest::Silence, Command::Silence, false, true},
    {"load.off", "Turn off the load (shut the UPS down)", UpsRequest::Shutdown, Command::Shutdown, true, true},
    {"load.on", "Turn on the load (switch the UPS on)", UpsRequest::PowerOn, Command::PowerOn, true, true},
    {"shutdown.stayoff", "Shut the UPS down and leave it off", UpsRequest::Shutdown, Command::Shutdown, true, false},
};

}  // namespace

const std::vector<Variable>& Variables() { return kVariables; }

// Returns the first entry with that exact name, or nullptr for an unknown name.
const Variable* FindVariable(std::string_view name)
{
    for (const auto& v : kVariables)
        if (v.name == name)
            return &v;
    return nullptr;
}

// Count marks variables that stand for no single reading, such as the fixed figures and ups.load,
// so it is refused rather than matched to the first of them.
const Variable* VariableForReading(ReadingId reading)
{
    if (reading == ReadingId::Count)
        return nullptr;
    for (const auto& v : kVariables)
        if (v.reading == reading)
            return &v;
    return nullptr;
}

// Any one of the required bits is enough: battery.charge is supplied from BattCharge or from BV
// alone.
bool Supplied(const Variable& v, const UpsReadings& r)
{
    if (v.from != 0)
        return (r.present & v.from) != 0;
    return v.kind != ValueKind::String || !v.value(r).empty();
}

// An unknown or unsupplied variable gives nullopt, never a zero nobody measured.
std::optional<std::string> VariableValue(const UpsReadings& r, std::string_view name)
{
    const Variable* v = FindVariable(name);
    if (!v || !Supplied(*v, r))
        return std::nullopt;
    return v->value(r);
}

// Applies the same rule as Supplied but computes each value once, keeping the table's order.
std::vector<std::pair<std::string_view, std::string>> VariableValues(const UpsReadings& r)
{
    std::vector<std::pair<std::string_view, std::string>> out;
    out.reserve(kVariables.size());
    for (const auto& v : kVariables) {
        if (v.from != 0 && (r.present & v.from) == 0)
            continue;
        std::string value = v.value(r);
        if (v.kind == ValueKind::String && value.empty())
            continue;
        out.emplace_back(v.name, std::move(value));
    }
    return out;
}

const std::vector<StatusWord>& StatusWords() { return kStatusWords; }

// Never empty, since either OL or OB is always raised.
std::string StatusText(const UpsReadings& r)
{
    std::string s;
    for (const StatusWord& w : kStatusWords)
        if (w.raised(r)) {
            if (!s.empty())
                s += ' ';
            s += w.word;
        }
    return s;
}

const std::vector<AlarmText>& AlarmTexts() { return kAlarmTexts; }

// Empty when all four conditions hold; a bad battery and a bad temperature give "Battery voltage
// abnormal! Temperature abnormal!".
std::string AlarmLine(const UpsReadings& r)
{
    std::string s;
    for (const AlarmText& a : kAlarmTexts)
        if (!ConditionOk(r, a.condition)) {
            if (!s.empty())
                s += ' ';
            s += a.text;
        }
    return s;
}

const std::vector<InstantCommand>& InstantCommands() { return kCommands; }

// Matches only offered entries, so a listed but unoffered name returns nullptr.
const InstantCommand* FindOfferedCommand(std::string_view name)
{
    for (const auto& c : kCommands)
        if (c.offered && c.name == name)
            return &c;
    return nullptr;
}

// Offered names joined with ", " in table order.
std::string OfferedCommandList()
{
    std::string s;
    for (const auto& c : kCommands)
        if (c.offered) {
            if (!s.empty())
                s += ", ";
            s += c.name;
        }
    return s;
}

// With bv 360 the result is 36000 / 405 = 88.9, rounded to 89. With bv 450 it is 111, clamped to
// 100, and any negative voltage gives 0.
int BatteryChargePercent(int32_t bv)
{
    // In double: an upstream NUT server may report any battery voltage, and bv x 100 overflows.
    const double percent = std::nearbyint(static_cast<double>(bv) * 100.0 / 405.0);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

}  // namespace kestrin

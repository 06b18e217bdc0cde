#include "nut_variables.h"

#include <algorithm>
#include <cmath>

namespace kestrin::nut {

namespace {

std::string Num(int32_t v) { return std::to_string(v); }
constexpr uint32_t Bit(ReadingId id) { return ReadingBit(id); }

// A side with only phase A is a single-phase side; the serial UPS has all three.
int32_t Phases(const UpsReadings& r, uint32_t laterPhases) { return (r.present & laterPhases) != 0 ? 3 : 1; }

// The highest load among the phases the source gave.
int32_t HighestLoad(const UpsReadings& r) {
  int32_t most = 0;
  const ReadingId ids[] = {ReadingId::Io0, ReadingId::Io1, ReadingId::Io2};
  for (int i = 0; i < 3; ++i)
    if (r.Has(ids[i])) most = std::max(most, r.Io[static_cast<std::size_t>(i)]);
  return most;
}

// Rated values the window shows as constants: the frame carries neither.
constexpr int32_t kRatedOutputVoltage = 220;
constexpr int32_t kNominalBatteryVoltage = 360;

const std::vector<NutVariable> kVariables = {
    {"battery.capacity", "Battery capacity (Ah)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.battAh); }, Bit(ReadingId::BattAh)},
    {"battery.charge", "Battery charge (percent of full)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Has(ReadingId::BattCharge) ? r.battCharge : BatteryChargePercent(r.BV)); }, Bit(ReadingId::BattCharge) | Bit(ReadingId::BV)},
    {"battery.voltage", "Battery voltage (V)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.BV); }, Bit(ReadingId::BV)},
    {"battery.voltage.nominal", "Nominal battery voltage (V)", NutValueKind::Number,
     [](const UpsReadings&) { return Num(kNominalBatteryVoltage); }, Bit(ReadingId::FixedFigures)},
    {"device.type", "Device type", NutValueKind::String, [](const UpsReadings&) { return std::string("ups"); }},
    {"driver.name", "Driver name", NutValueKind::String, [](const UpsReadings&) { return std::string("kestrin"); }},
    {"input.L1-N.voltage", "Input voltage, phase A to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[0]); }, Bit(ReadingId::Vi0)},
    {"input.L2-N.voltage", "Input voltage, phase B to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[1]); }, Bit(ReadingId::Vi1)},
    {"input.L3-N.voltage", "Input voltage, phase C to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[2]); }, Bit(ReadingId::Vi2)},
    {"input.frequency", "Input line frequency (Hz)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.Fi[0]); }, Bit(ReadingId::Fi0)},
    {"input.phases", "Input phases", NutValueKind::Number, [](const UpsReadings& r) { return Num(Phases(r, Bit(ReadingId::Vi1) | Bit(ReadingId::Vi2))); }, Bit(ReadingId::Vi0) | Bit(ReadingId::Vi1) | Bit(ReadingId::Vi2)},
    {"output.L1-N.voltage", "Output voltage, phase A to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[0]); }, Bit(ReadingId::Vo0)},
    {"output.L2-N.voltage", "Output voltage, phase B to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[1]); }, Bit(ReadingId::Vo1)},
    {"output.L3-N.voltage", "Output voltage, phase C to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[2]); }, Bit(ReadingId::Vo2)},
    {"output.L1.power.percent", "Output load, phase A (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[0]); }, Bit(ReadingId::Io0)},
    {"output.L2.power.percent", "Output load, phase B (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[1]); }, Bit(ReadingId::Io1)},
    {"output.L3.power.percent", "Output load, phase C (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[2]); }, Bit(ReadingId::Io2)},
    {"output.frequency", "Output frequency (Hz)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.Fo[0]); }, Bit(ReadingId::Fo0)},
    {"output.phases", "Output phases", NutValueKind::Number, [](const UpsReadings& r) { return Num(Phases(r, Bit(ReadingId::Vo1) | Bit(ReadingId::Vo2) | Bit(ReadingId::Io1) | Bit(ReadingId::Io2))); }, Bit(ReadingId::Vo0) | Bit(ReadingId::Vo1) | Bit(ReadingId::Vo2) | Bit(ReadingId::Io0) | Bit(ReadingId::Io1) | Bit(ReadingId::Io2)},
    {"output.voltage.nominal", "Rated output voltage (V)", NutValueKind::Number,
     [](const UpsReadings&) { return Num(kRatedOutputVoltage); }, Bit(ReadingId::FixedFigures)},
    {"ups.load", "Load on the UPS (percent, highest phase)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(HighestLoad(r)); }, Bit(ReadingId::Io0) | Bit(ReadingId::Io1) | Bit(ReadingId::Io2)},
    {"ups.power.nominal", "UPS rated apparent power (VA)", NutValueKind::Number,
     [](const UpsReadings& r) { return std::to_string(int64_t{r.upsKva} * 1000); }, Bit(ReadingId::UpsKva)},
    // The forced-shutdown flag lives in the server, so the table's own rule cannot see it;
    // the lookups below replace this value.
    {"ups.status", "UPS status", NutValueKind::String, [](const UpsReadings& r) { return NutStatus(r, false); }},
};

bool Supplied(const NutVariable& v, const UpsReadings& r) { return v.from == 0 || (r.present & v.from) != 0; }

constexpr std::string_view kAlarmName = "ups.alarm";
constexpr std::string_view kAlarmDescription = "UPS alarms";

const std::vector<NutCommand> kCommands = {
    {"beeper.mute", "Silence the UPS alarm sound", UpsRequest::Silence},
    {"load.off", "Turn off the load (shut the UPS down)", UpsRequest::Shutdown},
    {"load.on", "Turn on the load (switch the UPS on)", UpsRequest::PowerOn},
    {"shutdown.stayoff", "Shut the UPS down and leave it off", UpsRequest::Shutdown},
};

}  // namespace

const std::vector<NutVariable>& NutVariables() { return kVariables; }

const NutVariable* FindNutVariable(std::string_view name) {
  for (const auto& v : kVariables)
    if (v.name == name) return &v;
  return nullptr;
}

int BatteryChargePercent(int32_t bv) {
  // In double: an upstream NUT server may report any battery voltage, and bv x 100 overflows.
  const double percent = std::nearbyint(static_cast<double>(bv) * 100.0 / 405.0);
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

std::string NutStatus(const UpsReadings& r, bool forcedShutdown) {
  std::string s = r.inputOk ? "OL" : "OB";
  const auto add = [&s](const char* word) { (s += ' ') += word; };
  if (r.isBypass) add("BYPASS");
  if (r.upsOff) add("OFF");
  if (!r.loadOk) add("OVER");
  if (!r.battOk) add("LB");
  if (!NutAlarm(r).empty()) add("ALARM");
  if (forcedShutdown || r.forcedShutdown) add("FSD");
  return s;
}

std::string NutAlarm(const UpsReadings& r) {
  std::string s;
  const auto add = [&s](const char* text) {
    if (!s.empty()) s += ' ';
    s += text;
  };
  if (!r.outOk) add("Output voltage abnormal!");
  if (!r.battOk) add("Battery voltage abnormal!");
  if (!r.loadOk) add("Output overload!");
  if (!r.tempOk) add("Temperature abnormal!");
  return s;
}

std::vector<std::pair<std::string, std::string>> NutVariableValues(const UpsReadings& r, bool forcedShutdown) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(kVariables.size() + 1);
  for (const auto& v : kVariables) {
    if (v.name == "ups.status") {
      const std::string alarm = NutAlarm(r);
      if (!alarm.empty()) out.emplace_back(std::string(kAlarmName), alarm);
      out.emplace_back(std::string(v.name), NutStatus(r, forcedShutdown));
      continue;
    }
    if (Supplied(v, r)) out.emplace_back(std::string(v.name), v.value(r));
  }
  return out;
}

std::optional<std::string> NutVariableValue(const UpsReadings& r, bool forcedShutdown, std::string_view name) {
  if (name == kAlarmName) {
    std::string alarm = NutAlarm(r);
    if (alarm.empty()) return std::nullopt;
    return alarm;
  }
  if (name == "ups.status") return NutStatus(r, forcedShutdown);
  if (const auto* v = FindNutVariable(name); v && Supplied(*v, r)) return v->value(r);
  return std::nullopt;
}

std::optional<std::string_view> NutVariableDescription(std::string_view name) {
  if (name == kAlarmName) return kAlarmDescription;
  if (const auto* v = FindNutVariable(name)) return v->description;
  return std::nullopt;
}

std::optional<NutValueKind> NutVariableKind(const UpsReadings& r, std::string_view name) {
  if (name == kAlarmName) {
    if (NutAlarm(r).empty()) return std::nullopt;
    return NutValueKind::String;
  }
  if (const auto* v = FindNutVariable(name); v && Supplied(*v, r)) return v->kind;
  return std::nullopt;
}

const std::vector<NutCommand>& NutCommands() { return kCommands; }

const NutCommand* FindNutCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace kestrin::nut

#include "nut_variables.h"

#include <algorithm>
#include <cmath>

namespace kestrin::nut {

namespace {

std::string Num(int32_t v) { return std::to_string(v); }

// Rated values the window shows as constants: the frame carries neither.
constexpr int32_t kRatedOutputVoltage = 220;
constexpr int32_t kNominalBatteryVoltage = 360;

const std::vector<NutVariable> kVariables = {
    {"battery.capacity", "Battery capacity (Ah)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.battAh); }},
    {"battery.charge", "Battery charge (percent of full)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(BatteryChargePercent(r.BV)); }},
    {"battery.voltage", "Battery voltage (V)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.BV); }},
    {"battery.voltage.nominal", "Nominal battery voltage (V)", NutValueKind::Number,
     [](const UpsReadings&) { return Num(kNominalBatteryVoltage); }},
    {"device.type", "Device type", NutValueKind::String, [](const UpsReadings&) { return std::string("ups"); }},
    {"driver.name", "Driver name", NutValueKind::String, [](const UpsReadings&) { return std::string("kestrin"); }},
    {"input.L1-N.voltage", "Input voltage, phase A to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[0]); }},
    {"input.L2-N.voltage", "Input voltage, phase B to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[1]); }},
    {"input.L3-N.voltage", "Input voltage, phase C to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vi[2]); }},
    {"input.frequency", "Input line frequency (Hz)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.Fi[0]); }},
    {"input.phases", "Input phases", NutValueKind::Number, [](const UpsReadings&) { return Num(3); }},
    {"output.L1-N.voltage", "Output voltage, phase A to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[0]); }},
    {"output.L2-N.voltage", "Output voltage, phase B to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[1]); }},
    {"output.L3-N.voltage", "Output voltage, phase C to neutral (V)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Vo[2]); }},
    {"output.L1.power.percent", "Output load, phase A (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[0]); }},
    {"output.L2.power.percent", "Output load, phase B (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[1]); }},
    {"output.L3.power.percent", "Output load, phase C (percent)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.Io[2]); }},
    {"output.frequency", "Output frequency (Hz)", NutValueKind::Number, [](const UpsReadings& r) { return Num(r.Fo[0]); }},
    {"output.phases", "Output phases", NutValueKind::Number, [](const UpsReadings&) { return Num(3); }},
    {"output.voltage.nominal", "Rated output voltage (V)", NutValueKind::Number,
     [](const UpsReadings&) { return Num(kRatedOutputVoltage); }},
    {"ups.load", "Load on the UPS (percent, highest phase)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(std::max({r.Io[0], r.Io[1], r.Io[2]})); }},
    {"ups.power.nominal", "UPS rated apparent power (VA)", NutValueKind::Number,
     [](const UpsReadings& r) { return Num(r.upsKva * 1000); }},
    // The forced-shutdown flag lives in the server, so the table's own rule cannot see it;
    // the lookups below replace this value.
    {"ups.status", "UPS status", NutValueKind::String, [](const UpsReadings& r) { return NutStatus(r, false); }},
};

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
  const double percent = std::nearbyint(static_cast<double>(bv * 100) / 405.0);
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
  if (forcedShutdown) add("FSD");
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
    out.emplace_back(std::string(v.name), v.value(r));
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
  if (const auto* v = FindNutVariable(name)) return v->value(r);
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
  if (const auto* v = FindNutVariable(name)) return v->kind;
  return std::nullopt;
}

const std::vector<NutCommand>& NutCommands() { return kCommands; }

const NutCommand* FindNutCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace kestrin::nut

#pragma once
// The words in which the monitor speaks of a UPS to the outside: NUT's variable names, status
// words, alarm texts and instant commands, with the metric each variable is.
// Every face (the NUT server, the NUT source, the history, the HTTP face, the SNMP subagent,
// the policy's notifications) reads these tables, so no two of them can drift apart.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/commands.h"
#include "protocol/frame.h"
#include "status.h"
#include "ups_readings.h"

namespace kestrin {

enum class ValueKind { Number, String };

// A variable as a Prometheus series: `family{labelName="labelValue"}` = value x scale.
// An empty family: the variable is no metric.
struct MetricForm {
    std::string_view family{};
    std::string_view labelName{};
    std::string_view labelValue{};
    double scale = 1;
    std::string_view help{};
};

struct Variable {
    std::string_view name;  // NUT's
    std::string_view description;
    std::string_view unit;  // V, Hz, %, Ah, VA; empty for words and counts
    ValueKind kind;
    std::string (*value)(const UpsReadings&);
    // The readings any one of which gives it a value; none: always there (a text variable is
    // there while its text is not empty).
    uint32_t from = 0;
    // The one reading it carries unchanged, if any: the history's columns and the NUT source's
    // mapping go by this.
    ReadingId reading = ReadingId::Count;
    MetricForm metric{};
    // The variable's value over the reading's: ups.power.nominal is in VA, the frame's in kVA.
    int32_t readingScale = 1;
};

// Every variable a NUT client may read, in the order LIST VAR gives them. ups.status and
// ups.alarm are here too; their values need the forced-shutdown flag, so ask VariableValue.
const std::vector<Variable>& Variables();
const Variable* FindVariable(std::string_view name);
// The variable that carries `reading` as it is, or null (the reading has no NUT name).
const Variable* VariableForReading(ReadingId reading);
bool Supplied(const Variable& variable, const UpsReadings& readings);
std::optional<std::string> VariableValue(const UpsReadings& readings, std::string_view name);
// Every variable the readings supply, with its value.
std::vector<std::pair<std::string_view, std::string>> VariableValues(const UpsReadings& readings);

// ups.status words, in the order they are written and read. A NUT server upstream that says a
// word sets `sets` to `value`, in this order, so "OL OB" reads on battery.
struct StatusWord {
    std::string_view word;
    std::string_view description;
    bool (*raised)(const UpsReadings&);
    std::optional<Condition> sets;
    bool value = false;
};
const std::vector<StatusWord>& StatusWords();
// "OL", "OB LB", "OL BYPASS ALARM FSD", ...
std::string StatusText(const UpsReadings& readings);

// Conditions NUT has no status word for: drivers put them in ups.alarm as text. A NUT server
// upstream whose alarm text holds `phrase` (any case) clears the condition.
struct AlarmText {
    Condition condition;
    std::string_view text;
    std::string_view phrase;
};
const std::vector<AlarmText>& AlarmTexts();
// Empty when no alarm is set.
std::string AlarmLine(const UpsReadings& readings);

// Instant commands. `offered`: this monitor's NUT server lists it; `upstream`: the NUT source
// sends it to a server for the request, the first it lists in this order.
struct InstantCommand {
    std::string_view name;
    std::string_view description;
    UpsRequest request;
    Command command;
    bool offered;
    bool upstream;
};
const std::vector<InstantCommand>& InstantCommands();
// Among the offered ones only.
const InstantCommand* FindOfferedCommand(std::string_view name);
// "beeper.mute, load.off, load.on, shutdown.stayoff": for messages.
std::string OfferedCommandList();

// The battery bar's level: percent of the 405 V full charge, halves to even, capped at full.
int BatteryChargePercent(int32_t bv);

}  // namespace kestrin

#pragma once
// The UPS-MIB (1.3.6.1.2.1.33) in the monitor's own terms: which object carries which NUT
// variable or reading, in the MIB's units, and which status of the UPS raises which of its
// well-known alarms. Plain C++ without net-snmp, so the subagent and the tests read the same
// table and an SNMP manager reads the same figures as upsc.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "mib_value.h"
#include "core/ups_readings.h"

namespace kestrin::snmp {

// A row of upsAlarmTable. `addedTicks`: the agent's sysUpTime (centiseconds) when it was added.
struct AlarmRow {
    uint32_t id = 0;
    uint32_t alarm = 0;  // the arc under upsWellKnownAlarms
    uint32_t addedTicks = 0;

    bool operator==(const AlarmRow&) const = default;
};

// What the objects are read from: the UPS's snapshot and what the agent keeps of its own.
struct MibContext {
    const UpsReadings& readings;
    const std::vector<AlarmRow>& alarms;
    // Of the present stay on battery; 0 while not on battery (the MIB's rule).
    int64_t secondsOnBattery = 0;
    std::string_view agentVersion;
};

// One object of the MIB. Exactly one way to its value is set:
//  - `variable`: a scalar, the NUT variable's figure x `scale` (text: as it is, cut to `size`);
//  - `lines`: a column of a per-line table, phase A, B, C's reading x `scale`, as many rows as
//    the NUT variable `lineCount` says;
//  - `own`: a scalar of the agent's own making (words, counts);
//  - `alarmColumn`: a column of upsAlarmTable.
struct MibObject {
    std::string_view name;
    Oid oid;  // without the instance
    MibSyntax syntax;
    std::string_view variable{};
    std::array<ReadingId, 3> lines{ReadingId::Count, ReadingId::Count, ReadingId::Count};
    std::string_view lineCount{};
    int scale = 1;
    std::size_t size = 0;
    std::optional<MibValue> (*own)(const MibContext&) = nullptr;
    MibValue (*alarmColumn)(const AlarmRow&) = nullptr;
};

// In OID order.
const std::vector<MibObject>& MibObjects();
const MibObject* FindMibObject(std::string_view name);

// Every object instance the context supplies, in OID order. While communication is lost no
// reading is served: only the identity, the alarms and what stays true without the UPS.
std::vector<MibBinding> MibBindings(const MibContext& context);

// The object `oid` is an instance of (with its instance arcs after it), or null.
const MibObject* ObjectOf(const Oid& oid);

// upsWellKnownAlarms, raised from the status the UPS reports. While communication is lost only
// upsAlarmCommunicationsLost stands: the other rows' status is not known.
struct WellKnownAlarm {
    uint32_t arc;
    std::string_view name;
    // The NUT status word that raises it, or else the condition that is not met, or else neither:
    // communications lost.
    std::string_view statusWord{};
    std::optional<Condition> failed{};
};
const std::vector<WellKnownAlarm>& WellKnownAlarms();
Oid WellKnownAlarmOid(uint32_t arc);
// The arcs of the alarms the readings raise, in table order.
std::vector<uint32_t> RaisedAlarms(const UpsReadings& readings);

// upsAlarmTable: a row per raised alarm, each keeping its id and the time it was added.
class UpsAlarmTable {
public:
    struct Change {
        bool added;
        AlarmRow row;
    };
    // Rows for alarms no longer raised go, rows for new ones come; returns what changed.
    std::vector<Change> Update(const UpsReadings& readings, uint32_t nowTicks);
    const std::vector<AlarmRow>& Rows() const { return rows_; }

private:
    std::vector<AlarmRow> rows_;
    uint32_t nextId_ = 1;
};

// The traps, under upsTraps (upsMIB.2).
enum class UpsTrap : uint32_t { OnBattery = 1, AlarmEntryAdded = 3, AlarmEntryRemoved = 4 };
Oid TrapOid(UpsTrap trap);

}  // namespace kestrin::snmp

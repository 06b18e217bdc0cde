/*
 * Builds the UPS MIB view of one set of UPS readings: an object table maps each MIB object to a
 * way of getting its value, and MibBindings walks it into sorted OID-value bindings. An object
 * gets its value from one of four sources: its own function, one column per alarm row, a named
 * variable's text, or per-line readings up to three lines. The variable and per-line routes are
 * skipped when communication is lost, except for string variables. RaisedAlarms turns the status
 * flags into well-known alarm arcs. UpsAlarmTable::Update compares those arcs with its rows and
 * reports rows added and removed, giving each new row a fresh id. MibBindings reads both the alarm
 * rows and the seconds on battery from the caller's MibContext.
 */
#include "ups_mib_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/vocabulary.h"

namespace kestrin::snmp {

namespace {

// Alarm ids run from 1 up to this value and then wrap back to 1.
constexpr uint32_t kMostAlarmId = 2'147'483'647;

// Gives the raw integer stored for a reading. For the per-line ids, the lambda turns the id into
// an index by subtracting the first id of its group, so Vi2 reads Vi[2]. This only works while
// each group's three ids stay adjacent in the enum.
int32_t ReadingValue(const UpsReadings& r, ReadingId id)
{
    const auto i = [](ReadingId first, ReadingId at) {
        return static_cast<std::size_t>(static_cast<int>(at) - static_cast<int>(first));
    };
    switch (id) {
    case ReadingId::BV: return r.BV;
    case ReadingId::BI: return r.BI;
    case ReadingId::Vi0: case ReadingId::Vi1: case ReadingId::Vi2: return r.Vi[i(ReadingId::Vi0, id)];
    case ReadingId::Vo0: case ReadingId::Vo1: case ReadingId::Vo2: return r.Vo[i(ReadingId::Vo0, id)];
    case ReadingId::Io0: case ReadingId::Io1: case ReadingId::Io2: return r.Io[i(ReadingId::Io0, id)];
    case ReadingId::Fi0: case ReadingId::Fi1: case ReadingId::Fi2: return r.Fi[i(ReadingId::Fi0, id)];
    case ReadingId::Fo0: case ReadingId::Fo1: case ReadingId::Fo2: return r.Fo[i(ReadingId::Fo0, id)];
    case ReadingId::BattAh: return r.battAh;
    case ReadingId::UpsKva: return r.upsKva;
    case ReadingId::BattCharge: return r.battCharge;
    // These ids have no single field behind them and read as 0.
    case ReadingId::FixedFigures: case ReadingId::Count: break;
    }
    return 0;
}

// Parses the whole string as a double and rounds it to the nearest integer, so "49.96" gives 50.
// Empty text, trailing characters or a non-finite value give nullopt, and MibBindings then leaves
// the object out.
std::optional<int64_t> Number(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return static_cast<int64_t>(std::llround(v));
}

MibValue Integer(int64_t n) { return {MibSyntax::Integer, n, {}, {}}; }

// upsOutputSource: other(1) none(2) normal(3) bypass(4) battery(5)
std::optional<MibValue> OutputSource(const MibContext& c)
{
    const UpsReadings& r = c.readings;
    if (!r.commOk)
        return std::nullopt;
    // The order sets precedence: off beats bypass, and bypass beats battery. Mains (3) is given
    // only when none of them holds.
    return Integer(r.upsOff ? 2 : r.isBypass ? 4 : !r.inputOk ? 5 : 3);
}

// upsBatteryStatus: unknown(1) batteryNormal(2) batteryLow(3)
std::optional<MibValue> BatteryStatus(const MibContext& c)
{
    // Still answers while communication is lost, as unknown (1), so the object stays in the walk.
    return Integer(!c.readings.commOk ? 1 : c.readings.battOk ? 2 : 3);
}

std::optional<MibValue> SecondsOnBattery(const MibContext& c)
{
    if (!c.readings.commOk)
        return std::nullopt;
    // Reports 0 whenever input is fine, whatever count the context carries.
    return Integer(c.readings.inputOk ? 0 : c.secondsOnBattery);
}

std::optional<MibValue> AgentVersion(const MibContext& c) { return MibValue{MibSyntax::OctetString, 0, std::string(c.agentVersion), {}}; }

std::optional<MibValue> UpsName(const MibContext& c)
{
    // Truncated to 63 characters, which keeps it within the object's size limit.
    return MibValue{MibSyntax::OctetString, 0, c.readings.identity.name.substr(0, 63), {}};
}

std::optional<MibValue> AlarmsPresent(const MibContext& c)
{
    return MibValue{MibSyntax::Gauge, static_cast<int64_t>(c.alarms.size()), {}, {}};
}

// The row's alarm arc is reported as the OID of the matching well-known alarm.
MibValue AlarmDescr(const AlarmRow& row) { return {MibSyntax::ObjectId, 0, {}, WellKnownAlarmOid(row.alarm)}; }
MibValue AlarmTime(const AlarmRow& row) { return {MibSyntax::TimeTicks, row.addedTicks, {}, {}}; }

constexpr std::array<ReadingId, 3> kFi{ReadingId::Fi0, ReadingId::Fi1, ReadingId::Fi2};
constexpr std::array<ReadingId, 3> kVi{ReadingId::Vi0, ReadingId::Vi1, ReadingId::Vi2};
constexpr std::array<ReadingId, 3> kVo{ReadingId::Vo0, ReadingId::Vo1, ReadingId::Vo2};
constexpr std::array<ReadingId, 3> kIo{ReadingId::Io0, ReadingId::Io1, ReadingId::Io2};

using S = MibSyntax;

// The objects a UPS on a serial line can fill. Left out, so a manager sees them as absent: the
// battery's current, temperature and minutes left, the line currents and powers, the bypass
// group (the UPS reports no bypass values), tests, controls (commands stay with the NUT server,
// where logins are checked) and the rated values the UPS does not give.
// Units are the MIB's: 0.1 Hz, 0.1 V DC for the battery, RMS volts, percent, seconds.
const std::vector<MibObject> kObjects = {
    {.name = "upsIdentManufacturer", .oid = UpsMib({1, 1, 1}), .syntax = S::OctetString, .variable = "ups.mfr", .size = 31},
    {.name = "upsIdentModel", .oid = UpsMib({1, 1, 2}), .syntax = S::OctetString, .variable = "ups.model", .size = 63},
    {.name = "upsIdentUPSSoftwareVersion", .oid = UpsMib({1, 1, 3}), .syntax = S::OctetString, .variable = "ups.firmware", .size = 63},
    {.name = "upsIdentAgentSoftwareVersion", .oid = UpsMib({1, 1, 4}), .syntax = S::OctetString, .own = AgentVersion},
    {.name = "upsIdentName", .oid = UpsMib({1, 1, 5}), .syntax = S::OctetString, .own = UpsName},
    {.name = "upsBatteryStatus", .oid = UpsMib({1, 2, 1}), .syntax = S::Integer, .own = BatteryStatus},
    {.name = "upsSecondsOnBattery", .oid = UpsMib({1, 2, 2}), .syntax = S::Integer, .own = SecondsOnBattery},
    {.name = "upsEstimatedChargeRemaining", .oid = UpsMib({1, 2, 4}), .syntax = S::Integer, .variable = "battery.charge"},
    {.name = "upsBatteryVoltage", .oid = UpsMib({1, 2, 5}), .syntax = S::Integer, .variable = "battery.voltage", .scale = 10},
    {.name = "upsInputNumLines", .oid = UpsMib({1, 3, 2}), .syntax = S::Integer, .variable = "input.phases"},
    {.name = "upsInputFrequency", .oid = UpsMib({1, 3, 3, 1, 2}), .syntax = S::Integer, .lines = kFi, .lineCount = "input.phases", .scale = 10},
    {.name = "upsInputVoltage", .oid = UpsMib({1, 3, 3, 1, 3}), .syntax = S::Integer, .lines = kVi, .lineCount = "input.phases"},
    {.name = "upsOutputSource", .oid = UpsMib({1, 4, 1}), .syntax = S::Integer, .own = OutputSource},
    {.name = "upsOutputFrequency", .oid = UpsMib({1, 4, 2}), .syntax = S::Integer, .variable = "output.frequency", .scale = 10},
    {.name = "upsOutputNumLines", .oid = UpsMib({1, 4, 3}), .syntax = S::Integer, .variable = "output.phases"},
    {.name = "upsOutputVoltage", .oid = UpsMib({1, 4, 4, 1, 2}), .syntax = S::Integer, .lines = kVo, .lineCount = "output.phases"},
    {.name = "upsOutputPercentLoad", .oid = UpsMib({1, 4, 4, 1, 5}), .syntax = S::Integer, .lines = kIo, .lineCount = "output.phases"},
    {.name = "upsAlarmsPresent", .oid = UpsMib({1, 6, 1}), .syntax = S::Gauge, .own = AlarmsPresent},
    {.name = "upsAlarmDescr", .oid = UpsMib({1, 6, 2, 1, 2}), .syntax = S::ObjectId, .alarmColumn = AlarmDescr},
    {.name = "upsAlarmTime", .oid = UpsMib({1, 6, 2, 1, 3}), .syntax = S::TimeTicks, .alarmColumn = AlarmTime},
    {.name = "upsConfigOutputVoltage", .oid = UpsMib({1, 9, 3}), .syntax = S::Integer, .variable = "output.voltage.nominal"},
    {.name = "upsConfigOutputVA", .oid = UpsMib({1, 9, 5}), .syntax = S::Integer, .variable = "ups.power.nominal"},
};

// The status words are NUT's, so the alarm rows and ups.status cannot disagree.
const std::vector<WellKnownAlarm> kAlarms = {
    {2, "upsAlarmOnBattery", "OB"},
    {3, "upsAlarmLowBattery", "LB"},
    {5, "upsAlarmTempBad", {}, Condition::TempOk},
    {8, "upsAlarmOutputOverload", "OVER"},
    {9, "upsAlarmOnBypass", "BYPASS"},
    {14, "upsAlarmUpsOutputOff", "OFF"},
    // The UPS says only that its output voltage is abnormal, not why: a fault of the UPS itself.
    {18, "upsAlarmGeneralFault", {}, Condition::OutOk},
    {20, "upsAlarmCommunicationsLost"},
};

constexpr uint32_t kCommunicationsLost = 20;

// An alarm with a status word is raised when that word's test holds for the readings. A name that
// is not in StatusWords() counts as not raised. Otherwise a failed condition raises it.
bool Raised(const WellKnownAlarm& a, const UpsReadings& r)
{
    if (!a.statusWord.empty()) {
        for (const StatusWord& w : StatusWords())
            if (w.word == a.statusWord)
                return w.raised(r);
        return false;
    }
    if (a.failed)
        return !ConditionOk(r, *a.failed);
    return false;
}

// Scalar objects have the single instance .0 appended.
void AddScalar(std::vector<MibBinding>& out, const MibObject& o, MibValue value)
{
    Oid oid = o.oid;
    oid.push_back(0);
    out.push_back({std::move(oid), std::move(value)});
}

}  // namespace

const Oid& UpsMibOid()
{
    static const Oid oid{1, 3, 6, 1, 2, 1, 33};
    return oid;
}

// Builds each OID fresh by appending the given arcs to the UPS MIB root, so UpsMib({1, 2, 1, 0})
// becomes 1.3.6.1.2.1.33.1.2.1.0.
Oid UpsMib(std::initializer_list<uint32_t> arcs)
{
    Oid oid{1, 3, 6, 1, 2, 1, 33};
    oid.insert(oid.end(), arcs.begin(), arcs.end());
    return oid;
}

// A prefix sorts before any OID that extends it, which keeps a column's instances after the
// column.
bool OidLess(const Oid& a, const Oid& b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); }

bool OidStartsWith(const Oid& oid, const Oid& prefix)
{
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

std::string OidText(const Oid& oid)
{
    std::string s;
    for (uint32_t arc : oid)
        s += "." + std::to_string(arc);
    return s;
}

const std::vector<MibObject>& MibObjects() { return kObjects; }

const MibObject* FindMibObject(std::string_view name)
{
    for (const MibObject& o : kObjects)
        if (o.name == name)
            return &o;
    return nullptr;
}

// Matches only OIDs strictly longer than an object's own, that is, instances, and gives the first
// object in table order whose OID they start with.
const MibObject* ObjectOf(const Oid& oid)
{
    for (const MibObject& o : kObjects)
        if (oid.size() > o.oid.size() && OidStartsWith(oid, o.oid))
            return &o;
    return nullptr;
}

std::vector<MibBinding> MibBindings(const MibContext& c)
{
    const UpsReadings& r = c.readings;
    std::vector<MibBinding> out;
    // The extra room covers line instances and alarm rows beyond one binding per object.
    out.reserve(kObjects.size() + 8);
    for (const MibObject& o : kObjects) {
        if (o.own) {
            if (auto v = o.own(c))
                AddScalar(out, o, std::move(*v));
        } else if (o.alarmColumn) {
            for (const AlarmRow& row : c.alarms) {
                Oid oid = o.oid;
                oid.push_back(row.id);
                out.push_back({std::move(oid), o.alarmColumn(row)});
            }
        } else if (!o.variable.empty()) {
            // While communication is lost, numeric variables are dropped but strings such as the
            // identity stay.
            const Variable* v = FindVariable(o.variable);
            if (!v || (v->kind == ValueKind::Number && !r.commOk))
                continue;
            auto text = VariableValue(r, o.variable);
            if (!text)
                continue;
            if (o.syntax == MibSyntax::OctetString) {
                // A size of 0 means no limit on the string.
                AddScalar(out, o, {MibSyntax::OctetString, 0, o.size ? text->substr(0, o.size) : *text, {}});
            } else if (auto n = Number(*text)) {
                // Non-numeric text drops the object instead of giving a wrong number. The scale
                // turns the figure into MIB units, so 50 Hz becomes 500.
                AddScalar(out, o, {o.syntax, *n * o.scale, {}, {}});
            }
        } else if (!o.lineCount.empty() && r.commOk) {
            const auto count = VariableValue(r, o.lineCount);
            // A missing or unparsable line count gives 0 lines, and a count above 3 is capped to
            // the three readings kept.
            const int64_t lines = count ? Number(*count).value_or(0) : 0;
            for (int64_t i = 0; i < std::min<int64_t>(lines, 3); ++i) {
                const ReadingId id = o.lines[static_cast<std::size_t>(i)];
                // A line whose reading is absent is left out, and the lines after it keep their
                // own instance numbers.
                if (!r.Has(id))
                    continue;
                Oid oid = o.oid;
                oid.push_back(static_cast<uint32_t>(i + 1));
                out.push_back({std::move(oid), {o.syntax, int64_t{ReadingValue(r, id)} * o.scale, {}, {}}});
            }
        }
    }
    // The table is in OID order and so is each column's instances but for alarm ids that
    // wrapped round; a walk must never go backwards.
    std::stable_sort(out.begin(), out.end(), [](const MibBinding& a, const MibBinding& b) { return OidLess(a.oid, b.oid); });
    return out;
}

const std::vector<WellKnownAlarm>& WellKnownAlarms() { return kAlarms; }

Oid WellKnownAlarmOid(uint32_t arc) { return UpsMib({1, 6, 3, arc}); }

std::vector<uint32_t> RaisedAlarms(const UpsReadings& r)
{
    // With the line lost, no other status can be believed, so only communications lost is raised.
    if (!r.commOk)
        return {kCommunicationsLost};
    std::vector<uint32_t> out;
    for (const WellKnownAlarm& a : kAlarms)
        if (Raised(a, r))
            out.push_back(a.arc);
    return out;
}

// Rows whose alarm is no longer raised are removed first, then each newly raised alarm gets a row
// stamped with nowTicks. Changes list the removals in row order, then the additions in raised
// order. An alarm that is still raised keeps its row untouched.
std::vector<UpsAlarmTable::Change> UpsAlarmTable::Update(const UpsReadings& readings, uint32_t nowTicks)
{
    const std::vector<uint32_t> raised = RaisedAlarms(readings);
    std::vector<Change> changes;
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(raised.begin(), raised.end(), it->alarm) == raised.end()) {
            changes.push_back({false, *it});
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t alarm : raised) {
        if (std::any_of(rows_.begin(), rows_.end(), [&](const AlarmRow& row) { return row.alarm == alarm; }))
            continue;
        // An id in use stays with its row: skip it when the count comes round again.
        while (std::any_of(rows_.begin(), rows_.end(), [&](const AlarmRow& row) { return row.id == nextId_; }))
            nextId_ = nextId_ >= kMostAlarmId ? 1 : nextId_ + 1;
        // After a wrap the skip loop above has moved nextId_ past ids still in use, so the new
        // row's id is unique in the table.
        const AlarmRow row{nextId_, alarm, nowTicks};
        nextId_ = nextId_ >= kMostAlarmId ? 1 : nextId_ + 1;
        rows_.push_back(row);
        changes.push_back({true, row});
    }
    return changes;
}

// The trap's enum value becomes the arc under the MIB's trap branch, 1.3.6.1.2.1.33.2.
Oid TrapOid(UpsTrap trap) { return UpsMib({2, static_cast<uint32_t>(trap)}); }

}  // namespace kestrin::snmp

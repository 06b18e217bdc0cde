/*
 * Unit tests for the RFC 1628 UPS MIB table, its alarm table and the trap planner, all driven from
 * a healthy three-phase reading that each case changes a little. They check that MibBindings gives
 * each object's value in the MIB's units and in OID order, and that output source and battery
 * status follow the status flags. They also check that the objects drop away as lines or
 * communication go, and that UpsAlarmTable keeps row ids and times across updates. The TrapPlanner
 * tests check when each trap falls due.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/vocabulary.h"
#include "snmp_traps.h"
#include "ups_mib_table.h"

namespace kestrin::snmp {
namespace {

// Every condition flag is true and three input phases differ in voltage and frequency, so a case
// can tell which phase, and which scaling, it got.
UpsReadings Healthy()
{
    UpsReadings r;
    r.commOk = r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    r.readAtMs = 1;
    r.BV = 380;
    r.Vi = {221, 222, 223};
    r.Vo = {220, 219, 218};
    r.Io = {31, 32, 33};
    r.Fi = {50, 51, 49};
    r.Fo = {50, 50, 50};
    r.upsKva = 10;
    r.identity = {"rack7", "Maker", "Model X", "SN1", "Room 2", "2.04"};
    return r;
}

// Linear search that gives the first binding with that exact OID, or nullopt when the object was
// left out of the walk.
std::optional<MibValue> ValueAt(const std::vector<MibBinding>& bindings, const Oid& oid)
{
    for (const MibBinding& b : bindings)
        if (b.oid == oid)
            return b.value;
    return std::nullopt;
}

MibValue Int(int64_t n) { return {MibSyntax::Integer, n, {}, {}}; }
MibValue Text(std::string s) { return {MibSyntax::OctetString, 0, std::move(s), {}}; }

// Each object against the figure upsc reads, in the MIB's units.
TEST(UpsMibTable, ObjectsCarryTheNutFiguresInTheMibsUnits)
{
    UpsReadings r = Healthy();
    const std::vector<AlarmRow> alarms;
    const MibContext context{r, alarms, 0, "Kestrin 1.1"};
    const auto bindings = MibBindings(context);
    // A case expecting nullopt checks that the object is absent from the walk, not that it holds
    // zero.
    const struct {
        Oid oid;
        std::optional<MibValue> expected;
    } cases[] = {
        {UpsMib({1, 1, 1, 0}), Text("Maker")},
        {UpsMib({1, 1, 2, 0}), Text("Model X")},
        {UpsMib({1, 1, 3, 0}), Text("2.04")},
        {UpsMib({1, 1, 4, 0}), Text("Kestrin 1.1")},
        {UpsMib({1, 1, 5, 0}), Text("rack7")},
        {UpsMib({1, 2, 1, 0}), Int(2)},
        {UpsMib({1, 2, 2, 0}), Int(0)},
        {UpsMib({1, 2, 4, 0}), Int(std::stoi(*VariableValue(r, "battery.charge")))},
        {UpsMib({1, 2, 5, 0}), Int(3800)},  // 0.1 V DC
        {UpsMib({1, 2, 7, 0}), std::nullopt},  // no temperature from this UPS
        {UpsMib({1, 3, 2, 0}), Int(3)},
        {UpsMib({1, 3, 3, 1, 2, 2}), Int(510)},  // 0.1 Hz, phase B
        {UpsMib({1, 3, 3, 1, 3, 3}), Int(223)},
        {UpsMib({1, 4, 1, 0}), Int(3)},  // normal
        {UpsMib({1, 4, 2, 0}), Int(500)},
        {UpsMib({1, 4, 3, 0}), Int(3)},
        {UpsMib({1, 4, 4, 1, 2, 1}), Int(220)},
        {UpsMib({1, 4, 4, 1, 5, 3}), Int(33)},
        {UpsMib({1, 4, 4, 1, 3, 1}), std::nullopt},  // no line current
        {UpsMib({1, 6, 1, 0}), MibValue{MibSyntax::Gauge, 0, {}, {}}},
        {UpsMib({1, 9, 3, 0}), Int(std::stoi(*VariableValue(r, "output.voltage.nominal")))},
        {UpsMib({1, 9, 5, 0}), Int(10000)},
    };
    // The OID text in the failure message names the case, because the table has no other label.
    for (const auto& c : cases)
        EXPECT_EQ(ValueAt(bindings, c.oid), c.expected) << OidText(c.oid);
    // A manager walks with GETNEXT, so the bindings must come out in ascending OID order whatever
    // order the object table lists them in.
    EXPECT_TRUE(std::is_sorted(bindings.begin(), bindings.end(),
                               [](const MibBinding& a, const MibBinding& b) { return OidLess(a.oid, b.oid); }));
}

TEST(UpsMibTable, OutputSourceAndBatteryStatusFollowTheStatus)
{
    // Each case starts from Healthy() and changes only the flags its set function touches.
    const struct {
        const char* what;
        void (*set)(UpsReadings&);
        int64_t source;
        int64_t battery;
    } cases[] = {
        {"mains", [](UpsReadings&) {}, 3, 2},
        {"battery, low", [](UpsReadings& r) { r.inputOk = r.battOk = false; }, 5, 3},
        {"bypass", [](UpsReadings& r) { r.isBypass = true; }, 4, 2},
        {"output off", [](UpsReadings& r) { r.upsOff = r.isBypass = true; }, 2, 2},
    };
    const std::vector<AlarmRow> none;
    for (const auto& c : cases) {
        UpsReadings r = Healthy();
        c.set(r);
        const auto bindings = MibBindings({r, none, 0, ""});
        EXPECT_EQ(ValueAt(bindings, UpsMib({1, 4, 1, 0})), Int(c.source)) << c.what;
        EXPECT_EQ(ValueAt(bindings, UpsMib({1, 2, 1, 0})), Int(c.battery)) << c.what;
    }
}

// A single-phase source upstream: one row per table, and a phase it lacks is left out.
TEST(UpsMibTable, LineTablesHoldTheLinesTheSourceGave)
{
    UpsReadings r = Healthy();
    r.present &= ~(ReadingBit(ReadingId::Vi1) | ReadingBit(ReadingId::Vi2) | ReadingBit(ReadingId::Fi1) |
                   ReadingBit(ReadingId::Fi2) | ReadingBit(ReadingId::Io0));
    const std::vector<AlarmRow> none;
    const auto bindings = MibBindings({r, none, 0, ""});
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 3, 2, 0})), Int(1));
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 3, 3, 1, 3, 1})), Int(221));
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 3, 3, 1, 3, 2})), std::nullopt);
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 4, 4, 1, 5, 1})), std::nullopt);
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 4, 4, 1, 5, 2})), Int(32));
}

// Silence: no reading is served as current, the identity stays, and only the lost line is an
// alarm.
TEST(UpsMibTable, WhileCommunicationIsLostTheReadingsAreAbsent)
{
    UpsReadings r = Healthy();
    // Losing the line also clears inputOk, but the only alarm expected is communications lost.
    r.commOk = false;
    r.inputOk = false;
    UpsAlarmTable table;
    table.Update(r, 100);
    const auto bindings = MibBindings({r, table.Rows(), 0, ""});
    // Every binding must map back to a known object; only identity strings, the alarm objects and
    // upsBatteryStatus may remain while the UPS is silent.
    for (const MibBinding& b : bindings) {
        const MibObject* o = ObjectOf(b.oid);
        ASSERT_NE(o, nullptr) << OidText(b.oid);
        EXPECT_TRUE(o->syntax == MibSyntax::OctetString || o->name.starts_with("upsAlarm") || o->name == "upsBatteryStatus")
            << o->name;
    }
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 2, 1, 0})), Int(1));  // unknown
    ASSERT_EQ(table.Rows().size(), 1u);
    // The alarm row is indexed by its id, and its description is the well-known alarm OID with arc
    // 20.
    EXPECT_EQ(ValueAt(bindings, UpsMib({1, 6, 2, 1, 2, table.Rows()[0].id})),
              (MibValue{MibSyntax::ObjectId, 0, {}, UpsMib({1, 6, 3, 20})}));
}

TEST(UpsMibTable, WellKnownAlarmsComeFromTheStatus)
{
    const struct {
        void (*set)(UpsReadings&);
        std::vector<uint32_t> raised;
    } cases[] = {
        {[](UpsReadings&) {}, {}},
        {[](UpsReadings& r) { r.inputOk = false; }, {2}},
        {[](UpsReadings& r) { r.inputOk = r.battOk = false; }, {2, 3}},
        {[](UpsReadings& r) { r.tempOk = false; }, {5}},
        {[](UpsReadings& r) { r.loadOk = false; }, {8}},
        {[](UpsReadings& r) { r.isBypass = true; }, {9}},
        {[](UpsReadings& r) { r.upsOff = true; }, {14}},
        {[](UpsReadings& r) { r.outOk = false; }, {18}},
        {[](UpsReadings& r) { r.commOk = false; r.isBypass = true; }, {20}},
    };
    for (const auto& c : cases) {
        UpsReadings r = Healthy();
        c.set(r);
        EXPECT_EQ(RaisedAlarms(r), c.raised) << StatusText(r);
    }
}

// The third argument to Update is the time in ticks, and it becomes the row's added time.
TEST(UpsAlarmTable, RowsKeepTheirIdAndTimeUntilTheAlarmGoes)
{
    UpsAlarmTable table;
    UpsReadings r = Healthy();
    r.inputOk = false;
    auto changes = table.Update(r, 500);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].added);
    EXPECT_EQ(changes[0].row, (AlarmRow{1, 2, 500}));

    r.battOk = false;
    changes = table.Update(r, 900);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].row, (AlarmRow{2, 3, 900}));
    // An alarm that is still raised yields no change and keeps its first id and time.
    EXPECT_TRUE(table.Update(r, 1000).empty());  // nothing new: times stay

    r.inputOk = r.battOk = true;
    changes = table.Update(r, 1200);
    // Removals are reported in row order, each with the row as it was.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].added);
    EXPECT_EQ(changes[0].row, (AlarmRow{1, 2, 500}));
    EXPECT_EQ(changes[1].row, (AlarmRow{2, 3, 900}));
    EXPECT_TRUE(table.Rows().empty());

    r.inputOk = false;
    changes = table.Update(r, 1300);
    ASSERT_EQ(changes.size(), 1u);
    // Ids 1 and 2 were used before, so the next new row takes 3 even though the table is empty.
    EXPECT_EQ(changes[0].row.id, 3u);  // an id is never reused for a new row
}

TEST(TrapPlanner, OnBatteryAtOnceAndEveryMinuteAndAlarmTrapsNoCloserThanFiveSeconds)
{
    // Look takes a time in milliseconds and a time in ticks. The ms drive the trap spacing, and
    // the ticks are stored on the rows.
    TrapPlanner planner(0);
    UpsReadings r = Healthy();
    EXPECT_TRUE(planner.Look(r, 1000, 100).empty());

    r.inputOk = false;
    // Going on battery gives OnBattery and the row-added trap in the same pass.
    auto due = planner.Look(r, 2000, 200);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].trap, UpsTrap::OnBattery);
    EXPECT_EQ(due[1].trap, UpsTrap::AlarmEntryAdded);
    EXPECT_EQ(due[1].row.alarm, 2u);

    // Low battery 1 s later: its row is there at once, its trap waits out the 5 s.
    r.battOk = false;
    EXPECT_TRUE(planner.Look(r, 3000, 300).empty());
    EXPECT_EQ(planner.Alarms().size(), 2u);
    // The last alarm trap went at 2000 ms, so the next may go at 2000 + 5000 = 7000 ms.
    EXPECT_EQ(planner.NextDueMs(), 7000);
    EXPECT_TRUE(planner.Look(r, 6999, 699).empty());
    due = planner.Look(r, 7000, 700);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].trap, UpsTrap::AlarmEntryAdded);
    EXPECT_EQ(due[0].row, (AlarmRow{2, 3, 300}));  // the time it was added, not sent

    // The on-battery trap repeats 60 s after the first: 2000 + 60000 = 62000 ms, with 60 s
    // reported on battery.
    EXPECT_EQ(planner.NextDueMs(), 62000);
    due = planner.Look(r, 62000, 6200);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].trap, UpsTrap::OnBattery);
    EXPECT_EQ(due[0].secondsOnBattery, 60);

    r.inputOk = r.battOk = true;
    due = planner.Look(r, 63000, 6300);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].trap, UpsTrap::AlarmEntryRemoved);
    EXPECT_EQ(planner.SecondsOnBattery(63000), 0);
    // Both rows went at 63000 ms, but the second removal trap waits out the 5 s gap until 68000.
    // After that nothing is pending and NextDueMs gives -1.
    due = planner.Look(r, 68000, 6800);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].trap, UpsTrap::AlarmEntryRemoved);
    EXPECT_EQ(planner.NextDueMs(), -1);
}

// At start-up the monitor has not asked the UPS yet: no lost line until the grace is over.
TEST(TrapPlanner, SilenceBeforeTheFirstReadingIsALostLineOnlyAfterTheGrace)
{
    TrapPlanner planner(0);
    // A default UpsReadings has commOk false, which is the state before the first reading.
    UpsReadings r;
    EXPECT_TRUE(planner.Look(r, 1000, 100).empty());
    EXPECT_TRUE(planner.Alarms().empty());
    // When the grace has run out, the same silence raises alarm 20.
    const auto due = planner.Look(r, TrapPlanner::kFirstReadingGraceMs, 1000);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].row.alarm, 20u);
}

}  // namespace
}  // namespace kestrin::snmp

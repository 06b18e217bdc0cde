/*
 * Tests that turn maps of NUT variables into frames and check what lands in them: readings parsed
 * and rounded, single-phase values on phase A only, missing or unparseable values left absent,
 * status words and alarms turned into conditions, and operator requests turned into instant
 * commands. The round-trip test feeds MapNutVariables what VariableValues makes of a UpsReadings.
 * It runs the frame through EvaluateStatus and CopyStatusFlags, so the status text, the alarm line
 * and each sample reading must come back equal to what was sent.
 */
#include <gtest/gtest.h>

#include "core/display_values.h"
#include "core/status.h"
#include "core/view_state.h"
#include "core/vocabulary.h"
#include "sources/nut/nut_mapping.h"

namespace kestrin::nutsource {
namespace {

using S = quorvel::TypSample17;

// What Kestrin's own server gives for a healthy three-phase UPS.
NutVars ThreePhase()
{
    // Per-phase L1 to L3 variables for three phases. The 219.5 on input L3 tests rounding,
    // ups.power.nominal is in volt-amperes, and ups.status OL keeps the frame from being refused.
    return {{"battery.voltage", "392"},       {"battery.charge", "97"},
            {"battery.capacity", "65"},       {"ups.power.nominal", "30000"},
            {"input.phases", "3"},            {"output.phases", "3"},
            {"input.L1-N.voltage", "220"},    {"input.L2-N.voltage", "231"},
            {"input.L3-N.voltage", "219.5"},  {"input.frequency", "50"},
            {"output.L1-N.voltage", "220"},   {"output.L2-N.voltage", "221"},
            {"output.L3-N.voltage", "222"},   {"output.L1.power.percent", "41"},
            {"output.L2.power.percent", "42"}, {"output.L3.power.percent", "43"},
            {"output.frequency", "50.2"},     {"ups.status", "OL"}};
}

TEST(NutMapping, ThreePhaseVariablesFillEveryReadingTheyName)
{
    const auto frame = MapNutVariables(ThreePhase());
    ASSERT_TRUE(frame);
    // The one input.frequency fills all three input frequencies, and an output.frequency of 50.2
    // rounds to 50. 219.5 rounds to 220, its even neighbour; 220.5 would also give 220.
    const struct {
        int32_t S::*member;
        int32_t value;
    } cases[] = {{&S::BV, 392},  {&S::Vi0, 220}, {&S::Vi1, 231}, {&S::Vi2, 220},  // 219.5: to even
                 {&S::Vo2, 222}, {&S::Io0, 41},  {&S::Io2, 43},  {&S::Fi2, 50}, {&S::Fo1, 50}};
    for (const auto& c : cases) {
        // Each message streams the reading's numeric id, so a failure names the case that broke.
        EXPECT_TRUE(frame->Has(SampleReading(c.member))) << static_cast<int>(SampleReading(c.member));
        EXPECT_EQ(frame->Sample.*c.member, c.value) << static_cast<int>(SampleReading(c.member));
    }
    EXPECT_EQ(frame->BattAh, 65);
    // 30000 volt-amperes divide down to 30 kVA.
    EXPECT_EQ(frame->UpsKva, 30) << "NUT gives volt-amperes";
    EXPECT_EQ(frame->BattCharge, 97);
    EXPECT_FALSE(frame->Has(ReadingId::BI)) << "NUT has no battery charging reading";
    EXPECT_FALSE(frame->Has(ReadingId::FixedFigures));
}

TEST(NutMapping, SinglePhaseShowsPhaseAOnlyAndMissingOrBadValuesAreAbsent)
{
    // The n/a of battery.voltage cannot be parsed, so BV must be absent rather than zero. The
    // unsuffixed input.voltage, output.voltage and ups.load fill phase A only.
    const NutVars vars = {{"input.voltage", "230.4"}, {"output.voltage", "229"},
                          {"ups.load", "17"},         {"input.frequency", "49.9"},
                          {"battery.voltage", "n/a"}, {"ups.status", "OL"}};
    const auto frame = MapNutVariables(vars);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Sample.Vi0, 230);
    EXPECT_EQ(frame->Sample.Vo0, 229);
    EXPECT_EQ(frame->Sample.Io0, 17);
    // 49.9 rounds to 50.
    EXPECT_EQ(frame->Sample.Fi0, 50);
    // Phase B and C, BV from the n/a text, and the battery and rating figures that have no
    // variable must all stay absent.
    for (ReadingId absent : {ReadingId::Vi1, ReadingId::Vi2, ReadingId::Vo1, ReadingId::Io2,
                             ReadingId::Fi1, ReadingId::Fi2, ReadingId::Fo0, ReadingId::BV,
                             ReadingId::BattAh, ReadingId::UpsKva, ReadingId::BattCharge})
        EXPECT_FALSE(frame->Has(absent)) << static_cast<int>(absent);

    // RefreshDisplays turns the frame into what the window shows; an absent reading gives a
    // control marked absent with empty text, not 0.
    const DisplayValues d = RefreshDisplays(*frame);
    EXPECT_EQ(d.Text("Text6"), "230");
    for (const char* blank : {"Text7", "Text8", "Text21", "Text2", "Text15", "Text3", "CtlLCD4",
                              "ProcBar1", "ProcBar2"}) {
        EXPECT_TRUE(d.Absent(blank)) << blank;
        EXPECT_EQ(d.Text(blank), "") << blank;
    }
    // CtlLCD1 has a value here: 230 as a float.
    EXPECT_FALSE(d.Absent("CtlLCD1"));
    EXPECT_EQ(d.Readout("CtlLCD1"), 230.0f);
}

// A server may report any battery voltage; the battery bar's estimate from it must not overflow.
TEST(NutMapping, AHugeBatteryVoltageStillGivesABarLevel)
{
    NutVars vars = ThreePhase();
    vars.erase("battery.charge");  // the bar then comes from the voltage
    vars["battery.voltage"] = "220000000";
    const auto frame = MapNutVariables(vars);
    ASSERT_TRUE(frame);
    // BV keeps the full 220 000 000; the parse does not clamp it.
    ASSERT_EQ(frame->Sample.BV, 220000000);
    // The product 220 000 000 x 100 = 22 000 000 000 lies beyond int32_t, so the estimate must be
    // computed without that overflow. 22 000 000 000 / 405 = 54 320 987.65, which rounds to the
    // expected 54 320 988.
    EXPECT_EQ(RefreshDisplays(*frame).Bar("ProcBar2"), 54320988);  // 220 000 000 x 100 / 405
}

TEST(NutMapping, StatusWordsAndAlarmsBecomeTheFramesConditions)
{
    struct Case {
        const char* status;
        const char* alarm;  // nullptr: no ups.alarm
        bool inputOk, battOk, bypass, loadOk, tempOk, outOk, upsOff;
    };
    // OB anywhere clears inputOk, even beside OL; LB clears battOk; OVER clears loadOk; and OFF
    // sets both upsOff and bypass. The alarm row shows a text naming temperature and output
    // clearing TempOk and OutOk.
    const Case cases[] = {
        {"OL", nullptr, true, true, false, true, true, true, false},
        {"OB DISCHRG", nullptr, false, true, false, true, true, true, false},
        {"OB LB", nullptr, false, false, false, true, true, true, false},
        {"OL BYPASS", nullptr, true, true, true, true, true, true, false},
        {"OL OVER", nullptr, true, true, false, false, true, true, false},
        {"OL OFF", nullptr, true, true, true, true, true, true, true},  // off passes mains through
        {"OL ALARM", "Temperature abnormal! Output voltage abnormal!", true, true, false, true,
         false, false, false},
        {"OL OB", nullptr, false, true, false, true, true, true, false},
        {"OFF", nullptr, false, true, true, true, true, true, true},  // no word for the mains
    };
    for (const Case& c : cases) {
        // Each case starts from ThreePhase, so only ups.status and ups.alarm differ.
        NutVars vars = ThreePhase();
        vars["ups.status"] = c.status;
        if (c.alarm)
            vars["ups.alarm"] = c.alarm;
        auto frame = MapNutVariables(vars);
        ASSERT_TRUE(frame) << c.status;
        UpsStatus status;
        ViewState view;
        EvaluateStatus(*frame, status, view);
        // FromBool16 reads the 16-bit flags of UpsStatus as bool.
        const auto is = [](int16_t flag) { return quorvel::FromBool16(flag); };
        EXPECT_EQ(is(status.Status.InputOk), c.inputOk) << c.status;
        EXPECT_EQ(is(status.Status.BattOk), c.battOk) << c.status;
        EXPECT_EQ(is(status.IsBypass), c.bypass) << c.status;
        EXPECT_EQ(is(status.Status.LoadOk), c.loadOk) << c.status;
        EXPECT_EQ(is(status.Status.TempOk), c.tempOk) << c.status;
        EXPECT_EQ(is(status.Status.OutOk), c.outOk) << c.status;
        EXPECT_EQ(is(status.UpsOff), c.upsOff) << c.status;
    }
}

TEST(NutMapping, NoStatusAnEmptyOneOrWaitMeanTheStateIsUnknown)
{
    NutVars vars = ThreePhase();
    vars.erase("ups.status");
    EXPECT_FALSE(MapNutVariables(vars));
    // The same map is reused, each pass overwriting the status. An empty or space-only status, and
    // WAIT alone or among other words, all give no frame, just as no status does.
    for (const char* status : {"", " ", "WAIT", "OL WAIT"}) {
        vars["ups.status"] = status;
        EXPECT_FALSE(MapNutVariables(vars)) << '"' << status << '"';
    }
}

}  // namespace
}  // namespace kestrin::nutsource

namespace kestrin::nutsource {
namespace {

TEST(NutCommands, RequestsBecomeTheInstantCommandsTheServerLists)
{
    const NutCommandList kestrins = {"beeper.mute", "load.off", "load.on", "shutdown.stayoff"};
    const NutCommandList disableOnly = {"beeper.disable", "beeper.enable", "load.off"};
    const NutCommandList none;
    // Silence takes beeper.mute when it is listed and falls back to beeper.disable. A null list
    // means the server's list is unknown, and the first choice comes back unchecked. A refusal
    // returns an empty name and says why.
    const struct {
        Command request;
        const NutCommandList* listed;
        const char* command;  // empty: refused
        const char* why;
    } cases[] = {
        {Command::Silence, &kestrins, "beeper.mute", ""},
        {Command::Silence, &disableOnly, "beeper.disable", ""},
        {Command::Silence, &none, "", "does not list beeper.mute or beeper.disable"},
        {Command::Shutdown, &kestrins, "load.off", ""},
        {Command::PowerOn, &disableOnly, "", "does not list load.on"},
        {Command::PowerOn, nullptr, "load.on", ""},  // no list given: the server's answer decides
        {Command::StatusQuery, &kestrins, "", "has no instant command"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(InstantCommandFor(c.request, c.listed, &why), c.command) << static_cast<int>(c.request);
        // For accepted cases c.why is empty, and find of an empty string returns 0, so the check
        // passes whatever why holds.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace kestrin::nutsource

namespace kestrin::nutsource {
namespace {

// Reads a sent value by position. The array follows ReadingId from BV to Fo2, so it must change
// whenever that enumeration's order does.
int32_t Sent(const UpsReadings& r, ReadingId id)
{
    const int32_t byId[] = {r.BV,    r.BI,    r.Vi[0], r.Vi[1], r.Vi[2], r.Vo[0], r.Vo[1], r.Vo[2], r.Io[0],
                            r.Io[1], r.Io[2], r.Fi[0], r.Fi[1], r.Fi[2], r.Fo[0], r.Fo[1], r.Fo[2]};
    return byId[static_cast<int>(id)];
}

// Kestrin watching another Kestrin: what one server says, the source reads back unchanged,
// readings, status words and alarm texts alike, because both read the same tables.
TEST(NutMapping, WhatKestrinsServerSaysReadsBackUnchanged)
{
    struct Case {
        const char* what;
        void (*change)(UpsReadings&);
    };
    // Each case changes the healthy baseline. The last sets upsOff together with isBypass, as the
    // status test shows an off UPS counting as bypass.
    const Case cases[] = {
        {"healthy", [](UpsReadings&) {}},
        {"on battery, battery low", [](UpsReadings& r) { r.inputOk = false; r.battOk = false; }},
        {"overload on bypass", [](UpsReadings& r) { r.loadOk = false; r.isBypass = true; }},
        {"output and temperature alarms", [](UpsReadings& r) { r.outOk = false; r.tempOk = false; }},
        {"output off: mains pass straight through", [](UpsReadings& r) { r.upsOff = true; r.isBypass = true; }},
    };
    for (const Case& c : cases) {
        UpsReadings sent;
        // The baseline has every condition normal, distinct values per phase, and an output
        // frequency of 49 against an input of 50, so the two cannot be mixed up.
        sent.commOk = sent.inputOk = sent.outOk = sent.battOk = sent.loadOk = sent.tempOk = true;
        sent.BV = 392;
        sent.BI = 37;
        sent.Vi = {220, 231, 219};
        sent.Vo = {220, 221, 222};
        sent.Io = {41, 42, 43};
        sent.Fi = {50, 50, 50};
        sent.Fo = {49, 49, 49};
        sent.battAh = 65;
        sent.upsKva = 30;
        // BattCharge is marked not present before the readings are turned into variables.
        sent.present &= ~ReadingBit(ReadingId::BattCharge);
        c.change(sent);

        NutVars vars;
        for (const auto& [name, value] : VariableValues(sent))
            vars.emplace(std::string(name), value);
        auto frame = MapNutVariables(vars);
        ASSERT_TRUE(frame) << c.what;
        UpsStatus status;
        ViewState view;
        EvaluateStatus(*frame, status, view);
        UpsReadings got;
        // CopyStatusFlags puts the evaluated status back into a UpsReadings, so StatusText and
        // AlarmLine compare what was received against what was sent.
        CopyStatusFlags(status, got);
        EXPECT_EQ(StatusText(got), StatusText(sent)) << c.what;
        EXPECT_EQ(AlarmLine(got), AlarmLine(sent)) << c.what;
        for (int id = 0; id < static_cast<int>(ReadingId::FixedFigures); ++id) {
            const auto reading = static_cast<ReadingId>(id);
            // Only readings that SampleMember maps to a sample field are compared; for the others
            // it gives no member and they are skipped.
            if (auto member = SampleMember(reading)) {
                if (!sent.inputOk && (reading == ReadingId::Fi0 || reading == ReadingId::Fi1 || reading == ReadingId::Fi2))
                    continue;  // the monitor zeroes the input frequencies of a failed input
                EXPECT_TRUE(frame->Has(reading)) << c.what << ": reading " << id;
                EXPECT_EQ(frame->Sample.*member, Sent(sent, reading)) << c.what << ": reading " << id;
            }
        }
        // BattAh and UpsKva must come through as 65 and 30 in every case.
        EXPECT_EQ(frame->BattAh, 65) << c.what;
        EXPECT_EQ(frame->UpsKva, 30) << c.what;
    }
}

TEST(NutMapping, InstantCommandsAreTheOnesKestrinsServerOffers)
{
    std::string why;
    // With a null list the first choice comes back unchecked.
    EXPECT_EQ(InstantCommandFor(Command::Silence, nullptr, &why), "beeper.mute");
    const NutCommandList onlyDisable = {"beeper.disable"};
    EXPECT_EQ(InstantCommandFor(Command::Silence, &onlyDisable, &why), "beeper.disable");
    const NutCommandList none = {"test.battery.start"};
    EXPECT_EQ(InstantCommandFor(Command::Shutdown, &none, &why), "");
    // The reason names the one command that would have served.
    EXPECT_EQ(why, "does not list load.off");
    for (Command c : {Command::Silence, Command::Shutdown, Command::PowerOn}) {
        const std::string name = InstantCommandFor(c, nullptr, &why);
        // Each request must map to a name that FindOfferedCommand finds among the commands
        // Kestrin's server runs, and that name must map back to the same request.
        const InstantCommand* offered = FindOfferedCommand(name);
        ASSERT_NE(offered, nullptr) << name << " is not a command Kestrin's own server runs";
        EXPECT_EQ(offered->command, c);
    }
}

}  // namespace
}  // namespace kestrin::nutsource

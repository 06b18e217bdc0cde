/*
 * Tests the vocabulary that turns UpsReadings into named variable values, status words, an alarm
 * line and fixed metric names. Each case starts from Healthy() and changes only what it tests. The
 * `present` mask decides which readings count as given.
 */
#include <gtest/gtest.h>

#include "core/vocabulary.h"

namespace kestrin {
namespace {

UpsReadings Healthy()
{
    // All seven status flags start healthy; every other field keeps its default.
    UpsReadings r;
    r.commOk = r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    return r;
}

// Clients that know only the single-phase names (upslog's default format, upsstats) read the
// mean of the phases the source gave.
TEST(Vocabulary, SinglePhaseSummaryIsTheMeanOfThePhasesPresent)
{
    const struct {
        std::array<int32_t, 3> volts;
        uint32_t present;
        std::optional<std::string> expected;
    } cases[] = {
        {{220, 221, 221}, kFrameReadings, "220.7"},
        {{230, 230, 230}, kFrameReadings, "230"},
        {{229, 0, 0}, kFrameReadings & ~ReadingBit(ReadingId::Vi1) & ~ReadingBit(ReadingId::Vi2), "229"},
        {{3, 4, 4}, kFrameReadings, "3.7"},
        {{0, 0, 0}, kFrameReadings & ~(ReadingBit(ReadingId::Vi0) | ReadingBit(ReadingId::Vi1) | ReadingBit(ReadingId::Vi2)),
         std::nullopt},
    };
    for (const auto& c : cases) {
        UpsReadings r = Healthy();
        r.Vi = c.volts;
        r.present = c.present;
        EXPECT_EQ(VariableValue(r, "input.voltage"), c.expected) << c.volts[0] << "," << c.volts[1] << "," << c.volts[2];
    }
}

TEST(Vocabulary, IdentityIsServedUnderBothNamesOnlyWhenSet)
{
    UpsReadings r = Healthy();
    for (const char* name : {"device.mfr", "ups.mfr", "device.model", "ups.model", "device.serial", "ups.serial", "device.location"})
        EXPECT_FALSE(VariableValue(r, name)) << name << " must be absent, not empty";
    // The fields after the first map, in order, to manufacturer, model, serial and location, which
    // the cases below read back.
    r.identity = {"ups", "Acme", "TP-30", "SN 42", "Room 2"};
    const std::pair<const char*, const char*> cases[] = {
        {"device.mfr", "Acme"},     {"ups.mfr", "Acme"},     {"device.model", "TP-30"}, {"ups.model", "TP-30"},
        {"device.serial", "SN 42"}, {"ups.serial", "SN 42"}, {"device.location", "Room 2"},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(VariableValue(r, name), value) << name;
}

TEST(Vocabulary, StatusWordsAndAlarmsFollowTheFlags)
{
    const struct {
        const char* what;
        void (*change)(UpsReadings&);
        const char* status;
        const char* alarm;
    } cases[] = {
        {"healthy", [](UpsReadings&) {}, "OL", ""},
        {"on battery and low", [](UpsReadings& r) { r.inputOk = false; r.battOk = false; }, "OB LB ALARM",
         "Battery voltage abnormal!"},
        {"bypass, overload, forced shutdown", [](UpsReadings& r) { r.isBypass = true; r.loadOk = false; r.forcedShutdown = true; },
         "OL BYPASS OVER ALARM FSD", "Output overload!"},
        {"hot with a bad output, off", [](UpsReadings& r) { r.tempOk = false; r.outOk = false; r.upsOff = true; },
         "OL OFF ALARM", "Output voltage abnormal! Temperature abnormal!"},
    };
    for (const auto& c : cases) {
        UpsReadings r = Healthy();
        c.change(r);
        EXPECT_EQ(StatusText(r), c.status) << c.what;
        EXPECT_EQ(AlarmLine(r), c.alarm) << c.what;
        // ups.alarm exists exactly when the alarm line is not empty.
        EXPECT_EQ(VariableValue(r, "ups.alarm").has_value(), *c.alarm != '\0') << c.what;
    }
}

// Alert rules and dashboards depend on these names: they may not change.
TEST(Vocabulary, FixedMetricNames)
{
    // Each row gives the variable name, its metric family and its label value; an empty label
    // value means a single-valued metric.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"input.L1-N.voltage", "ups_input_voltage_volts", "L1-N"},
        {"input.L3-N.voltage", "ups_input_voltage_volts", "L3-N"},
        {"output.L2-N.voltage", "ups_output_voltage_volts", "L2-N"},
        {"battery.voltage", "ups_battery_voltage_volts", ""},
        {"input.frequency", "ups_input_frequency_hertz", ""},
        {"output.frequency", "ups_output_frequency_hertz", ""},
        {"output.L1.power.percent", "ups_output_load_ratio", "L1"},
    };
    for (const auto& [nut, family, line] : cases) {
        const Variable* v = FindVariable(nut);
        ASSERT_NE(v, nullptr) << nut;
        EXPECT_EQ(v->metric.family, family) << nut;
        EXPECT_EQ(v->metric.labelValue, line) << nut;
    }
    EXPECT_DOUBLE_EQ(FindVariable("output.L1.power.percent")->metric.scale, 0.01) << "a ratio from 0 to 1";
}

}  // namespace
}  // namespace kestrin

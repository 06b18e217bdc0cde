/*
 * Tests the bit reader, the status evaluation and the event log. The status table builds a frame
 * with MakeFrame and decodes it, then writes chosen flag bytes straight into frame.Flag. It runs
 * EvaluateStatus and checks seven -1/0 flags, the mode caption and the mode indicator, and also
 * checks that each other caption and box agrees with its own flag. The event log test uses a clock
 * whose seconds advance by one on every call, and a cap of three lines.
 */
#include <gtest/gtest.h>

#include "core/event_log.h"
#include "core/status.h"
#include "frame_builder.h"
#include "protocol/decode_frame.h"

namespace kestrin {
namespace {

TEST(GetBit, ReadsOneBit)
{
    struct Case {
        uint8_t value;
        int n;
        bool expected;
    };
    // Bits 8 and -1 lie outside a byte and read as false, even from 0xFF; 0x20 has only bit 5 set.
    const Case cases[] = {{0x01, 0, true}, {0x02, 0, false}, {0x80, 7, true}, {0x7F, 7, false},
                          {0xFF, 8, false}, {0xFF, -1, false}, {0x20, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(GetBit(c.value, c.n), c.expected) << "value " << int(c.value) << " bit " << c.n;
}

struct StatusCase {
    const char* what;
    std::vector<std::pair<int, uint8_t>> flags;
    // expected: InputOk OutOk BattOk LoadOk TempOk IsBypass UpsOff
    std::array<bool, 7> flagsExpected;
    const char* label11;
    Indicator picture9;
};

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, SetsFlagsCaptionsAndBoxes)
{
    const StatusCase& c = GetParam();
    TypFrame frame;
    // Only bytes 32 and 33 are set before decoding. The flag bytes are written afterwards, so each
    // case controls exactly the bits it lists.
    DecodeFrame(testing::MakeFrame({{32, 0x20}, {33, 0x4E}}), frame);
    for (auto [byte, value] : c.flags)
        frame.Flag[byte - 34] = value;
    UpsStatus status;
    ViewState view;
    EvaluateStatus(frame, status, view);
    const auto& s = status.Status;
    // Turns the -1 convention into bool in the order the flagsExpected comment gives.
    const std::array<bool, 7> actual = {s.InputOk == -1, s.OutOk == -1,     s.BattOk == -1,
                                        s.LoadOk == -1,  s.TempOk == -1,    status.IsBypass == -1,
                                        status.UpsOff == -1};
    EXPECT_EQ(actual, c.flagsExpected) << c.what;
    EXPECT_EQ(view.Label11, c.label11) << c.what;
    EXPECT_EQ(view.Picture9, c.picture9) << c.what;
    // Each Boolean is exactly -1 or 0.
    for (int16_t v : {s.InputOk, s.OutOk, s.BattOk, s.LoadOk, s.TempOk, status.IsBypass, status.UpsOff})
        EXPECT_TRUE(v == -1 || v == 0) << c.what;
    EXPECT_EQ(view.Label8, s.InputOk ? "交流输入正常" : "交流输入异常") << c.what;
    EXPECT_EQ(view.Picture3, s.InputOk ? Indicator::Green : Indicator::Red) << c.what;
    EXPECT_EQ(view.Label9, s.BattOk ? "电池电压正常" : "电池电压异常") << c.what;
    EXPECT_EQ(view.Picture5, s.BattOk ? Indicator::Green : Indicator::Red) << c.what;
    EXPECT_EQ(view.Label10, s.LoadOk ? "负载率正常" : "负载率异常") << c.what;
    EXPECT_EQ(view.Picture7, s.LoadOk ? Indicator::Green : Indicator::Red) << c.what;
    EXPECT_EQ(view.Label12, s.TempOk ? "系统温度正常" : "系统温度异常") << c.what;
    EXPECT_EQ(view.Picture11, s.TempOk ? Indicator::Green : Indicator::Red) << c.what;
    // Input counts as abnormal exactly when both Fi0 and Fi2 of the sample are zero.
    EXPECT_EQ(frame.Sample.Fi0 == 0 && frame.Sample.Fi2 == 0, !s.InputOk) << c.what;
    EXPECT_EQ(s.CommOk, 0) << "only the receive path sets CommOk";
}

// Each case sets bit 0x01 of byte 34 for a healthy input, except "no AC input". The last case sets
// every bit except the ones other cases use (0x20 of 34, 0x40 of 36, 0x04, 0x10 and 0x20 of 37,
// 0x80 of 38), so every flag stays healthy.
INSTANTIATE_TEST_SUITE_P(
    Bits, StatusTable,
    ::testing::Values(
        StatusCase{"healthy", {{34, 0x01}}, {true, true, true, true, true, false, false},
                   "逆变供电模式", Indicator::Green},
        StatusCase{"no AC input", {{34, 0x00}}, {false, true, true, true, true, false, false},
                   "逆变供电模式", Indicator::Green},
        StatusCase{"output voltage abnormal", {{34, 0x21}},
                   {true, false, true, true, true, false, false}, "逆变供电模式", Indicator::Green},
        StatusCase{"battery low", {{34, 0x01}, {36, 0x40}},
                   {true, true, false, true, true, false, false}, "逆变供电模式", Indicator::Green},
        StatusCase{"bypass", {{34, 0x01}, {37, 0x04}},
                   {true, true, true, true, true, true, false}, "旁路供电模式", Indicator::Red},
        StatusCase{"overload", {{34, 0x01}, {37, 0x10}},
                   {true, true, true, false, true, false, false}, "逆变供电模式", Indicator::Green},
        StatusCase{"over temperature", {{34, 0x01}, {37, 0x20}},
                   {true, true, true, true, false, false, false}, "逆变供电模式", Indicator::Green},
        StatusCase{"shut down forces bypass", {{34, 0x01}, {38, 0x80}},
                   {true, true, true, true, true, true, true}, "旁路供电模式", Indicator::Red},
        StatusCase{"bits the monitor does not read", {{34, 0xDF}, {35, 0xFF}, {36, 0xBF},
                   {37, 0xCB}, {38, 0x7F}, {39, 0xFF}, {43, 0xFF}},
                   {true, true, true, true, true, false, false}, "逆变供电模式", Indicator::Green}));

TEST(EventLog, KeepsTheNewestLinesAndTellsTheListenerEachOne)
{
    int second = 0;
    // The clock returns the same minute with seconds 0, 1, 2 and so on for successive calls, so
    // each line's stamp shows when it was appended; 3 is the line cap.
    EventLog log([&] { return LocalTime{2026, 12, 31, 23, 59, second++}; }, 3);
    std::vector<std::string> heard;
    log.setListener([&](const std::string& line) { heard.push_back(line); });
    for (int i = 0; i < 5; ++i)
        log.AppendLog("  line " + std::to_string(i));
    // The listener hears every line, including the two the cap later drops.
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0], "12-31-2026 23:59:00  line 0\r\n");
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines().front(), "12-31-2026 23:59:02  line 2\r\n");
    // Text joins the kept lines in order, each still ending in CRLF.
    EXPECT_EQ(log.Text(), heard[2] + heard[3] + heard[4]);
}

}  // namespace
}  // namespace kestrin

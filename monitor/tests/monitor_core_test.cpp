/*
 * Drives the monitor core through a scripted serial link and a fixed clock, and checks what each
 * received frame, poll and refresh does to the status, the on-screen view, the displays, the log
 * and the bytes written. Receive hands bytes to the source the way a port's receive event would.
 * Poll sends the query and any pending requests. Refresh turns the latest reading into log lines
 * and display values. Status and indicator colours follow frames and polls at once, while the
 * displays move only at Refresh.
 */
#include <gtest/gtest.h>

#include "core/monitor_core.h"
#include "frame_builder.h"
#include "scripted_link.h"
#include "sources/serial/serial_source.h"
#include "serial/serial_port.h"

namespace kestrin {
namespace {

using testing::MakeFrame;
using testing::ScriptedLink;

// A fixed clock, so every log line carries the same stamp and a test can compare whole lines.
LocalTime FixedTime() { return {2026, 3, 7, 9, 5, 1}; }

class CoreTest : public ::testing::Test {
protected:
    // The listener is installed before Start, so anything the core reports from Start onward lands
    // in the vectors below.
    CoreTest() : core(source, FixedTime)
    {
        CoreListener listener;
        listener.logLine = [this](const std::string& line) { logged.push_back(line); };
        listener.commandDropped = [this](uint8_t byte, const std::string&) { dropped.push_back(byte); };
        listener.linkNotice = [this](const std::string& m) { notices.push_back(m); };
        listener.received = [this] { ++indicatorNotices; };
        core.setListener(listener);
        core.Start();
    }

    // The source takes the bytes through the link's Input, which empties waiting, so after a
    // receive the tests can check that the whole input was consumed.
    void Receive(const std::vector<uint8_t>& bytes)
    {
        link.waiting = bytes;
        source.OnComm(ComEvReceive);
    }
    // Log lines without their time stamp (20 characters) and CR LF.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        // The stamp is 19 characters and keeps the two following spaces, so substr(19, size - 21)
        // leaves "  message" without the trailing CR LF; that is why the expected messages start
        // with two spaces.
        for (const std::string& l : logged)
            out.push_back(l.substr(19, l.size() - 21));
        return out;
    }

    // Members are built in declaration order, so link must come before source, which binds to it,
    // and source before core, which the constructor builds from it.
    ScriptedLink link;
    SerialSource source{link};
    MonitorCore core;
    std::vector<std::string> logged;
    std::vector<uint8_t> dropped;
    std::vector<std::string> notices;
    int indicatorNotices = 0;
};

// The healthy UPS of the examples: AC input normal, no alarm.
const std::vector<uint8_t> kHealthy = MakeFrame({{34, 0x01}, {32, 0x20}, {33, 0x4E}});

TEST_F(CoreTest, ValidFrameSetsCommOkAndDecodes)
{
    // Beyond CommOk and the green indicator, the decoded sample fields are checked to prove the
    // frame was actually parsed.
    Receive(MakeFrame({{4, 0x00}, {5, 0x04}, {34, 0x01}}));
    EXPECT_EQ(core.Status().Status.CommOk, quorvel::kTrue);
    EXPECT_EQ(core.View().Picture2, Indicator::Green);
    EXPECT_EQ(core.Frame().Sample.Vi0, 350);
    EXPECT_EQ(core.Frame().Sample.Fo0, 50);
}

TEST_F(CoreTest, WrongHeadOrTailIsACommunicationFailure)
{
    // One frame is altered at its last byte and one at its first; each round starts from a healthy
    // frame, so the failure is seen as a change away from CommOk.
    for (auto bad : {MakeFrame({{48, 0x0A}}), MakeFrame({{0, '<'}})}) {
        Receive(kHealthy);
        const quorvel::TypSample17 before = core.Frame().Sample;
        link.waiting = bad;
        source.OnComm(ComEvReceive);
        EXPECT_EQ(core.Status().Status.CommOk, quorvel::kFalse);
        EXPECT_EQ(core.View().Picture2, Indicator::Red);
        EXPECT_TRUE(link.waiting.empty());
        EXPECT_EQ(core.Frame().Sample.Fi0, before.Fi0) << "last readings stay";
    }
}

TEST_F(CoreTest, WrongCountIsDiscardedWithoutChangingState)
{
    // 48 and 50 bytes sit on either side of a healthy frame's 49. MakeFrame's bytes are cut, or
    // padded with 0x0D, to that length. Whatever the state was before, it must be the same
    // afterwards, and the input must still be drained.
    for (size_t count : {48u, 50u}) {
        for (bool okBefore : {false, true}) {
            if (okBefore)
                Receive(kHealthy);
            const auto comm = core.Status().Status.CommOk;
            const auto colour = core.View().Picture2;
            std::vector<uint8_t> bytes = MakeFrame();
            bytes.resize(count, 0x0D);
            Receive(bytes);
            EXPECT_TRUE(link.waiting.empty()) << count << " bytes";
            EXPECT_EQ(core.Status().Status.CommOk, comm) << count << " bytes";
            EXPECT_EQ(core.View().Picture2, colour) << count << " bytes";
        }
    }
}

TEST_F(CoreTest, OtherCommEventsAreIgnored)
{
    // Anything but ComEvReceive leaves the 49 bytes unread and the initial CommOk false untouched.
    link.waiting = kHealthy;
    source.OnComm(ComEvPortLost);
    EXPECT_EQ(link.waiting.size(), 49u);
    EXPECT_EQ(core.Status().Status.CommOk, quorvel::kFalse);
}

TEST_F(CoreTest, PollSendsQueryThenRequestsInFixedOrderAsSeparateWrites)
{
    // The three requests are made in a different order from the one they are written in. Requests
    // are flags rather than counts, so a repeated silence still sends one byte. Once written they
    // are cleared, and the next poll sends the query alone.
    core.RequestPowerOn();
    core.RequestShutdown();
    core.RequestSilence();
    core.RequestSilence();  // twice between polls: still one byte
    core.Poll();
    const std::vector<std::vector<uint8_t>> expected = {{0x75}, {0x45}, {0x55}, {0x35}};
    EXPECT_EQ(link.writes, expected);
    EXPECT_FALSE(core.SilenceRequest() || core.ShutdownRequest() || core.PowerOnRequest());
    core.Poll();
    EXPECT_EQ(link.writes.size(), 5u);
    EXPECT_EQ(link.writes.back(), std::vector<uint8_t>{0x75});
}

TEST_F(CoreTest, StrayInputIsDiscardedBeforeEachQuery)
{
    // waitingAtWrite[0] being 0 shows the stray byte was thrown away before the query went out,
    // not after.
    link.waiting = {0x55};  // noise left on the line
    core.Poll();
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.waitingAtWrite[0], 0u);
}

TEST_F(CoreTest, ClosedPortDropsCommandsReportsThemAndRetriesOpening)
{
    // With the port closed and every open attempt failing, pending requests are reported through
    // commandDropped and cleared rather than kept. The query byte is not reported. Each further
    // Poll makes exactly one more open attempt. Once opening succeeds, only the query is written,
    // so the dropped requests are never sent.
    link.open = false;
    link.openSucceeds = false;
    core.RequestSilence();
    core.RequestShutdown();
    core.Poll();
    EXPECT_TRUE(link.writes.empty());
    EXPECT_FALSE(core.SilenceRequest() || core.ShutdownRequest()) << "never queued";
    EXPECT_EQ(dropped, (std::vector<uint8_t>{0x45, 0x55})) << "the query is not reported";
    const int attempts = link.openAttempts;
    core.Poll();
    EXPECT_EQ(link.openAttempts, attempts + 1);
    EXPECT_TRUE(link.writes.empty()) << "nothing sent later by surprise";

    link.openSucceeds = true;
    core.Poll();
    EXPECT_EQ(link.writes, (std::vector<std::vector<uint8_t>>{{0x75}}));
}

TEST_F(CoreTest, OpenFailureIsReportedOncePerReason)
{
    // This test uses its own core and link, so the fixture's Start does not consume the first
    // notice. Two failing polls must give a single notice carrying the link's device and failure
    // text; a later success adds one notice saying the port is open again.
    ScriptedLink missing;
    missing.open = false;
    missing.openSucceeds = false;
    SerialSource missingSource(missing);
    MonitorCore other(missingSource, FixedTime);
    std::vector<std::string> seen;
    CoreListener listener;
    listener.linkNotice = [&](const std::string& m) { seen.push_back(m); };
    other.setListener(listener);
    other.Start();
    other.Poll();
    other.Poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("/dev/ttyTEST"), std::string::npos);
    EXPECT_NE(seen[0].find("no such device"), std::string::npos);
    missing.openSucceeds = true;
    other.Poll();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("open again"), std::string::npos);
}

TEST_F(CoreTest, ThreePollsWithoutAFrameMeanCommunicationLost)
{
    // The frame received after this first poll answers it. The three loop polls still leave CommOk
    // true, and only the fourth poll flips it. The red indicator is announced at that poll, but
    // the log line appears only after Refresh, and the displays keep showing the last reading.
    core.Poll();
    Receive(kHealthy);
    core.Refresh();
    logged.clear();
    for (int i = 0; i < 3; ++i) {
        core.Poll();
        EXPECT_EQ(core.Status().Status.CommOk, quorvel::kTrue) << "after " << i + 1 << " silent polls";
    }
    const int noticesBefore = indicatorNotices;
    core.Poll();
    EXPECT_EQ(core.Status().Status.CommOk, quorvel::kFalse);
    EXPECT_EQ(core.View().Picture2, Indicator::Red);
    EXPECT_EQ(indicatorNotices, noticesBefore + 1) << "the red indicator is shown at once";
    core.Refresh();
    EXPECT_EQ(Messages(), std::vector<std::string>{"  通讯异常"});
    EXPECT_EQ(core.View().Label59, "通讯异常");
    EXPECT_EQ(core.Displays().Text("Text6"), std::to_string(core.Frame().Sample.Vi0))
        << "last readings stay shown";

    Receive(kHealthy);
    core.Refresh();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"  通讯异常", "  通讯正常"}));
}

TEST_F(CoreTest, FirstRefreshWithoutFrameLogsEveryAbnormalState)
{
    // Before any frame, every monitored condition counts as abnormal, so the first refresh writes
    // all seven lines. The first line is also checked whole against the fixed clock's stamp and
    // against the start of the core's log text.
    core.Refresh();
    const std::vector<std::string> expected = {"  通讯异常",   "  输入电压异常", "  逆变状态",
                                               "  输出电压异常", "  电池电压异常", "  输出负载异常",
                                               "  温度异常"};
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(logged.front(), "03-07-2026 09:05:01  通讯异常\r\n");
    EXPECT_EQ(core.View().Picture14, "InvertBatShort.GIF");
    EXPECT_EQ(core.Log().Text().substr(0, logged[0].size()), logged[0]);
}

TEST_F(CoreTest, FirstHealthyFrameLogsNormalLinesOnce)
{
    // A hundred identical healthy cycles still give only seven lines: a line is written when a
    // condition first becomes known or changes, never again for the same state.
    for (int i = 0; i < 100; ++i) {
        Receive(kHealthy);
        core.Refresh();
    }
    const std::vector<std::string> expected = {"  通讯正常",   "  输入电压正常", "  逆变状态",
                                               "  输出电压正常", "  电池电压正常", "  输出负载正常",
                                               "  温度正常"};
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(core.View().Picture14, "NormalBatFull.GIF");
    EXPECT_EQ(core.View().Label7, "与UPS通讯正常");
    for (auto [name, colour] : Indicators(core.View()))
        EXPECT_EQ(colour, Indicator::Green) << name;
}

TEST_F(CoreTest, LogFollowsChangesOfState)
{
    // An empty frame in a step stands for a bad frame and is replaced by one with a wrong last
    // byte. A step whose communication fails keeps the picture from the last good frame.
    struct Step {
        std::vector<uint8_t> frame;  // empty: a bad frame
        std::vector<std::string> newLines;
        const char* picture;
    };
    const std::vector<Step> steps = {
        {kHealthy, {}, "NormalBatFull.GIF"},
        {MakeFrame({{34, 0x01}, {37, 0x04}}), {"  旁路状态"}, "BypassBatFull.GIF"},
        {kHealthy, {"  逆变状态"}, "NormalBatFull.GIF"},
        {MakeFrame({{34, 0x00}}), {"  输入电压异常"}, "InvertBatFull.GIF"},
        {MakeFrame({{34, 0x00}, {36, 0x40}}), {"  电池电压异常"}, "InvertBatShort.GIF"},
        {MakeFrame({{34, 0x01}, {38, 0x80}}),
         {"  输入电压正常", "  旁路状态", "  电池电压正常", "  UPS已关机"},
         "BypassBatFull.GIF"},
        {kHealthy, {"  逆变状态"}, "NormalBatFull.GIF"},  // back on: no line for condition 8
        {{}, {"  通讯异常"}, "NormalBatFull.GIF"},
        {kHealthy, {"  通讯正常"}, "NormalBatFull.GIF"},
        {{}, {"  通讯异常"}, "NormalBatFull.GIF"},
        {MakeFrame({{34, 0x21}, {37, 0x30}}),
         {"  通讯正常", "  输出电压异常", "  输出负载异常", "  温度异常"}, "NormalBatFull.GIF"},
    };
    Receive(kHealthy);
    core.Refresh();
    for (size_t i = 0; i < steps.size(); ++i) {
        logged.clear();
        Receive(steps[i].frame.empty() ? MakeFrame({{48, 0x0A}}) : steps[i].frame);
        core.Refresh();
        EXPECT_EQ(Messages(), steps[i].newLines) << "step " << i;
        EXPECT_EQ(core.View().Picture14, steps[i].picture) << "step " << i;
    }
}

TEST_F(CoreTest, CommunicationCaptionsFlipWithEachChange)
{
    // Two rounds, so the captions are shown to follow every change and not only the first one.
    for (int round = 0; round < 2; ++round) {
        Receive(kHealthy);
        core.Refresh();
        EXPECT_EQ(core.View().Label59, "通讯正常");
        EXPECT_EQ(core.View().Label7, "与UPS通讯正常");
        Receive(MakeFrame({{48, 0x0A}}));
        core.Refresh();
        EXPECT_EQ(core.View().Label59, "通讯异常");
        EXPECT_EQ(core.View().Label7, "与UPS通讯异常");
    }
}

TEST_F(CoreTest, DisplaysBeforeAnyFrameAndAfterOne)
{
    // Before any frame, the 22 text boxes, named Text2 to Text23 in that order, hold fixed
    // starting values, while the bar and the readout are zero.
    core.Refresh();
    const DisplayValues& d = core.Displays();
    EXPECT_EQ(d.Text("Text2"), "220");
    EXPECT_EQ(d.Text("Text4"), "360");
    EXPECT_EQ(d.Text("Text15") + d.Text("Text16") + d.Text("Text17"), "323533");
    EXPECT_EQ(d.Text("Text21"), "0") << "no decode yet, so no 50 Hz either";
    EXPECT_EQ(d.Bar("ProcBar2"), 0);
    EXPECT_EQ(d.Readout("CtlLCD4"), 0.0f);
    EXPECT_EQ(d.texts.size(), 22u);
    EXPECT_EQ(d.texts.front().first, "Text2");
    EXPECT_EQ(d.texts.back().first, "Text23");

    // Raising the battery reading from 360 to 405 takes the bar from 89 to 100.
    Receive(MakeFrame({{34, 0x01}, {2, 0xD0}, {3, 0x02}, {45, 65}, {46, 30}}));  // BV 360
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 89);
    EXPECT_EQ(core.Displays().Readout("CtlLCD4"), 50.0f);
    EXPECT_EQ(core.Displays().Text("Text23"), "50");
    EXPECT_EQ(core.Displays().Text("Text3"), "65");
    EXPECT_EQ(core.Displays().Text("Text5"), "30");

    Receive(MakeFrame({{34, 0x01}, {2, 0x2A}, {3, 0x03}}));  // BV 405
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 100);
}

// Refreshes without a new reading reuse what the last one built; every new reading, even
// several between two refreshes, must still reach the screen at the next refresh.
TEST_F(CoreTest, DisplaysShowTheLastReadingAtEachRefresh)
{
    const auto withBattery = [](uint8_t low, uint8_t high) { return MakeFrame({{34, 0x01}, {2, low}, {3, high}}); };
    Receive(withBattery(0xD0, 0x02));  // BV 360
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 89);
    Receive(withBattery(0x2A, 0x03));  // BV 405
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 89) << "the screen moves at refreshes only";
    // Two readings arrive between refreshes: the first would fill the bar to 100, but the refresh
    // shows 44, half of 89 rounded down. So the latest reading wins over an earlier one that was
    // never shown.
    Receive(withBattery(0x68, 0x01));  // BV 360 / 2
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 44);
    core.Refresh();
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 44);
    Receive(withBattery(0xD0, 0x02));
    core.Refresh();
    EXPECT_EQ(core.Displays().Bar("ProcBar2"), 89);
}

TEST_F(CoreTest, AbnormalInputZeroesInputFrequencyOnScreen)
{
    // Bytes 32 and 33 are the same as in the healthy frame, yet with byte 34 at 0x00 the input
    // frequency readout and its three text boxes show zero.
    Receive(MakeFrame({{34, 0x00}, {32, 0x20}, {33, 0x4E}}));
    core.Refresh();
    EXPECT_EQ(core.Displays().Readout("CtlLCD3"), 0.0f);
    for (const char* box : {"Text12", "Text13", "Text14"})
        EXPECT_EQ(core.Displays().Text(box), "0") << box;
}

}  // namespace
}  // namespace kestrin

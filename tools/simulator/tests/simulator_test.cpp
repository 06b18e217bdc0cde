/*
 * Tests scenario parsing and the simulator without any I/O. Parse errors must name the right line
 * and contain a telling phrase. Every frame the simulator builds is read back through the
 * monitor's own decoder. Times are passed in by hand, so each test controls exactly when steps
 * fall due.
 */
#include <gtest/gtest.h>

#include "protocol/decode_frame.h"
#include "scenario.h"
#include "ups_simulator.h"

namespace upssim {
namespace {

struct BadScenario {
    const char* text;
    int line;
    const char* mentions;
};

TEST(ParseScenario, NamesTheLineOfEachMistake)
{
    const BadScenario cases[] = {
        {"x mains fail", 1, "time in seconds"},
        {"# fine\n\n2 mains maybe", 3, "ok or fail"},
        {"1 explode", 1, "accepted: set, bit"},
        {"1 set Vq0 3", 1, "readings: BV"},
        {"1 set BattAh 300", 1, "bytes 0..255"},
        {"1 set Vi0 -5", 1, "not negative"},
        {"1 bit 33 0 on", 1, "34..43"},
        {"1 bit 34 8 on", 1, "0..7"},
        {"1 garbage 0", 1, "1..1024"},
        {"1 reply odd", 1, "truncated"},
        {"1 silent -2", 1, "positive"},
        {"5 close\n2 mains ok", 2, "time order"},
        {"1 shutdown now", 1, "no arguments"},
        {"1", 1, "missing action"},
        {"nan close", 1, "time in seconds"},
    };
    for (const BadScenario& c : cases) {
        auto parsed = ParseScenario(c.text);
        ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed)) << c.text;
        const ScenarioError& e = std::get<ScenarioError>(parsed);
        EXPECT_EQ(e.line, c.line) << c.text;
        // Only a fragment of each message is matched, so the wording around it can change.
        EXPECT_NE(e.message.find(c.mentions), std::string::npos) << c.text << ": " << e.message;
    }
}

TEST(ParseScenario, ReadsStepsWithCommentsAndBlankLines)
{
    auto parsed = ParseScenario("# mains failure\n0.5 mains fail   # cut\n\n 2 set Vi0 230\n"
                                "3 bit 37 2 on\n4 reply bad-tail\n4 silent 1.5\n9 close");
    ASSERT_TRUE(std::holds_alternative<Scenario>(parsed));
    const std::vector<Step>& steps = std::get<Scenario>(parsed).steps;
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].at, 0.5);
    EXPECT_EQ(steps[0].action, Action::Mains);
    EXPECT_FALSE(steps[0].on);
    EXPECT_EQ(steps[1].name, "Vi0");
    EXPECT_EQ(steps[1].value, 230);
    EXPECT_EQ(steps[1].line, 4);
    EXPECT_EQ(steps[2].byte, 37);
    EXPECT_EQ(steps[3].fault, ReplyFault::BadTail);
    EXPECT_EQ(steps[4].value, 1.5);
    EXPECT_EQ(steps[5].action, Action::Close);
}

// The simulator's frames, read back by the monitor's own decoder.
kestrin::TypFrame Decode(const std::vector<uint8_t>& frame)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; an invalid frame still fails the test.
    EXPECT_TRUE(kestrin::IsValidFrame(frame));
    kestrin::TypFrame decoded;
    kestrin::DecodeFrame(frame, decoded);
    return decoded;
}

TEST(UpsSimulator, AnswersTheQueryWithItsState)
{
    UpsState state;
    state.Vi = {230, 231, 232};
    state.Io = {10, 20, 30};
    state.BV = 361;
    state.Fi = 50.0;
    state.BattAh = 65;
    state.UpsKva = 30;
    UpsSimulator sim({}, state);
    // 0x75 is the status query; Flag[0] is frame byte 34, with only its mains-present bit set by
    // default.
    const kestrin::TypFrame f = Decode(sim.Receive(0x75, 0));
    EXPECT_EQ(f.Sample.Vi0, 230);
    EXPECT_EQ(f.Sample.Vi1, 231);
    EXPECT_EQ(f.Sample.Vi2, 232);
    EXPECT_EQ(f.Sample.Io2, 30);
    EXPECT_EQ(f.Sample.BV, 361);
    EXPECT_EQ(f.Sample.Fi0, 50);
    EXPECT_EQ(f.BattAh, 65);
    EXPECT_EQ(f.UpsKva, 30);
    EXPECT_EQ(f.Flag[0], 0x01);
    // Any byte that is not a known command gets no answer.
    EXPECT_TRUE(sim.Receive(0x99, 0).empty());
}

TEST(UpsSimulator, FollowsCommands)
{
    UpsSimulator sim;
    // 0x45 silences the alarm and 0x55 shuts the UPS down, and neither is answered; Flag[4] is
    // byte 38, whose top bit marks the UPS as off.
    EXPECT_TRUE(sim.Receive(0x45, 0).empty());
    EXPECT_TRUE(sim.AlarmSilenced());
    EXPECT_TRUE(sim.Receive(0x55, 0).empty());
    kestrin::TypFrame f = Decode(sim.Receive(0x75, 0));
    EXPECT_EQ(f.Flag[4] & 0x80, 0x80);
    EXPECT_EQ(f.Sample.Vo0, 0);
    // 0x35 powers it on again and restores Vo to the default 220.
    sim.Receive(0x35, 0);
    f = Decode(sim.Receive(0x75, 0));
    EXPECT_EQ(f.Flag[4] & 0x80, 0);
    EXPECT_EQ(f.Sample.Vo0, 220);
}

TEST(UpsSimulator, PlaysScenarioStepsWhenTheyAreDue)
{
    auto parsed = ParseScenario("1 mains fail\n1 battery low\n2 bypass on\n3 overload on\n"
                                "3 overtemp on\n4 garbage 3\n5 silent 2\n8 close");
    UpsSimulator sim(std::get<Scenario>(parsed));
    // At 0.5 s no step is due, and Receive never plays steps by itself.
    EXPECT_EQ(Decode(sim.Receive(0x75, 0.5)).Flag[0], 0x01);
    // Both steps at 1 s apply, since a step is due when its time is at or before now. Mains
    // failure clears bit 0 of byte 34 and zeroes Vi and Fi; low battery sets 0x40 in byte 36.
    sim.Advance(1.0);
    kestrin::TypFrame f = Decode(sim.Receive(0x75, 1.0));
    EXPECT_EQ(f.Flag[0] & 0x01, 0);
    EXPECT_EQ(f.Sample.Vi0, 0);
    EXPECT_EQ(f.Sample.Fi0, 0);
    EXPECT_EQ(f.Flag[2], 0x40);
    sim.Advance(3.0);
    // Byte 37 now carries bypass 0x04, overload 0x10 and overtemp 0x20.
    EXPECT_EQ(Decode(sim.Receive(0x75, 3.0)).Flag[3], 0x04 | 0x10 | 0x20);
    EXPECT_EQ(sim.Advance(4.0).bytes.size(), 3u);
    sim.Advance(5.0);
    // The silence set at 5 s lasts 2 s, until 7.0, so the query at 6.9 gets nothing and the one at
    // 7.1 gets a full 49-byte frame.
    EXPECT_TRUE(sim.Receive(0x75, 6.9).empty()) << "silent";
    EXPECT_EQ(sim.Receive(0x75, 7.1).size(), 49u);
    EXPECT_FALSE(sim.Advance(7.9).closeLine);
    // Close is due at exactly 8.0, and with it every step has been played.
    EXPECT_TRUE(sim.Advance(8.0).closeLine);
    EXPECT_TRUE(sim.Finished());
}

TEST(UpsSimulator, FaultyRepliesAffectOnlyTheNextReply)
{
    struct Case {
        const char* fault;
        size_t size;
        uint8_t head, tail;
    };
    // Truncation drops the 0x0D tail, which leaves the zero byte 47 last; overlong appends a
    // second 0x0D.
    const Case cases[] = {{"truncated", 48, 0x3E, 0x00},
                          {"overlong", 50, 0x3E, 0x0D},
                          {"bad-head", 49, '<', 0x0D},
                          {"bad-tail", 49, 0x3E, 0x0A}};
    for (const Case& c : cases) {
        UpsSimulator sim(std::get<Scenario>(ParseScenario(std::string("0 reply ") + c.fault)));
        // A step at time 0 is due at 0, but it only applies once Advance runs.
        sim.Advance(0);
        const std::vector<uint8_t> reply = sim.Receive(0x75, 0);
        EXPECT_EQ(reply.size(), c.size) << c.fault;
        EXPECT_EQ(reply.front(), c.head) << c.fault;
        EXPECT_EQ(reply.back(), c.tail) << c.fault;
        // The following reply is whole again, so the fault lasted for one reply only.
        EXPECT_TRUE(kestrin::IsValidFrame(sim.Receive(0x75, 0))) << c.fault;
    }
}

}  // namespace
}  // namespace upssim

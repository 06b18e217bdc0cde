/*
 * Tests UpsBoard, which sits on a MonitorCore and publishes snapshots of its readings. A snapshot
 * holds transfers to battery, time on battery, contact state and the policy's state. The board
 * also numbers log lines in a journal and carries requests from other threads to the core's
 * thread. The fixture feeds frames through a ScriptedLink into a SerialSource and gives the board
 * the fixture's `now` as its clock. Receive sets the time, queues a frame and raises ComEvReceive.
 * Silence polls the core until the board reports lost contact.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <thread>

#include "core/status.h"
#include "core/ups_board.h"
#include "frame_builder.h"
#include "scripted_link.h"
#include "serial/serial_port.h"
#include "sources/serial/serial_source.h"

namespace kestrin {
namespace {

using testing::MakeFrame;
using testing::ScriptedLink;

// A healthy frame, or one whose mains have failed: the status bytes as the UPS sets them.
std::vector<uint8_t> FrameWithMains(bool ok)
{
    // Sets all five conditions healthy, then overwrites InputOk with `ok`, so the two frames
    // differ only in the mains bit.
    TypFrame f;
    for (Condition c : {Condition::InputOk, Condition::OutOk, Condition::BattOk, Condition::LoadOk, Condition::TempOk})
        SetCondition(f, c, true);
    SetCondition(f, Condition::InputOk, ok);
    auto bytes = MakeFrame({{32, 0x20}, {33, 0x4E}});
    // Copies the flag bytes of f into the raw frame from kFirstFlagByte onwards.
    for (int i = 0; i < kFlagCount; ++i)
        bytes[static_cast<std::size_t>(kFirstFlagByte + i)] = f.Flag[static_cast<std::size_t>(i)];
    return bytes;
}

UpsIdentity Named(std::string name)
{
    UpsIdentity identity;
    identity.name = std::move(name);
    return identity;
}

class BoardTest : public ::testing::Test {
protected:
    // Members are built in declaration order (link, source, core, now, board), so the source, core
    // and board each get what they refer to already built. Start runs only after the board exists.
    BoardTest() : core(source, [] { return LocalTime{2026, 3, 7, 9, 5, 1}; }), board(core, Named("rack-a"), nullptr, [this] { return now; })
    {
        core.Start();
    }
    void Receive(bool mainsOk, int64_t atMs)
    {
        now = atMs;
        link.waiting = FrameWithMains(mainsOk);
        source.OnComm(ComEvReceive);
    }
    void Silence(int64_t atMs)
    {
        now = atMs;
        // Stops polling as soon as contact is lost, giving up after 20 polls; the assertion then
        // requires the loss.
        for (int i = 0; i < 20 && board.Current()->commOk; ++i)
            core.Poll();
        ASSERT_FALSE(board.Current()->commOk);
    }

    ScriptedLink link;
    SerialSource source{link};
    MonitorCore core;
    int64_t now = 1'000;
    UpsBoard board;
};

TEST_F(BoardTest, CountsTransfersAndTimeOnBatteryButNotTheTimeOutOfContact)
{
    Receive(true, 1'000);
    Receive(false, 2'000);   // the mains fail: one transfer
    Receive(false, 12'000);  // 10 s on battery
    Silence(32'000);         // nobody knows for 20 s
    Receive(false, 37'000);  // still on battery: the same transfer, 5 s more counted from here on
    Receive(false, 42'000);
    Receive(true, 45'000);   // mains back
    Receive(true, 60'000);
    const auto r = board.Current();
    EXPECT_EQ(r->transfersToBattery, 1u);
    // 2 s to 12 s gives 10 s on battery. The silent span from 12 s to 37 s is not counted. 37 s to
    // 42 s adds 5 s, and 42 s to 45 s adds 3 s before the mains return, for 18 s in all.
    EXPECT_DOUBLE_EQ(r->secondsOnBattery, 10.0 + 5.0 + 3.0);
    EXPECT_EQ(r->readAtMs, 60'000);
    EXPECT_EQ(r->identity.name, "rack-a");

    Receive(false, 61'000);
    // A new mains failure after the return starts a second transfer.
    EXPECT_EQ(board.Current()->transfersToBattery, 2u);
}

TEST_F(BoardTest, ASilentUpsIsPublishedAsSuchWithTheTimeOfItsLastReading)
{
    Receive(true, 5'000);
    ASSERT_TRUE(board.Current()->commOk);
    Silence(9'000);
    EXPECT_FALSE(board.Current()->commOk);
    EXPECT_EQ(board.Current()->readAtMs, 5'000) << "the readings are not current: they keep their own time";
}

TEST_F(BoardTest, JournalNumbersEveryLogLineAndSubscribersHearEveryPublish)
{
    int heard = 0;
    board.Subscribe([&] { ++heard; });
    // Since(before) returns only the lines appended after this id.
    const uint64_t before = board.Journal().LastId();
    Receive(true, 1'000);
    Receive(false, 2'000);
    core.Refresh();
    EXPECT_GT(heard, 0);
    const auto lines = board.Journal().Since(before);
    ASSERT_FALSE(lines.empty());
    // Ids of successive lines rise by exactly one.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].id, lines[i - 1].id + 1);
    EXPECT_TRUE(board.Journal().Since(lines.back().id).empty());
}

TEST_F(BoardTest, RequestsPostedFromAnotherThreadReachTheCoreOnlyOnItsOwnThread)
{
    // The posting thread has finished before the check, so the request can reach the core only
    // through the test thread's event loop.
    std::thread([&] { board.Post(UpsRequest::Silence); }).join();
    EXPECT_FALSE(core.SilenceRequest()) << "queued, not done on the poster's thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(core.SilenceRequest());
}

TEST_F(BoardTest, ATimedShutdownGoesToTheScheduleKeeperOnTheCoreThreadOrIsRefused)
{
    std::optional<ScheduleOutcome> outcome;
    const auto post = [&](ScheduleRequest request) {
        outcome.reset();
        // The thread is joined at once, so the references the lambda captures stay valid. The
        // outcome can only be set when processEvents runs on this thread.
        std::thread([&] { board.PostSchedule(request, [&](ScheduleOutcome o) { outcome = std::move(o); }); }).join();
        EXPECT_FALSE(outcome) << "queued, not done on the poster's thread";
        QCoreApplication::processEvents();
    };
    post({ScheduleRequest::Kind::At, "23:00:00"});
    ASSERT_TRUE(outcome);
    // With no handler set, the board answers the request with a refusal.
    EXPECT_FALSE(outcome->accepted) << "nobody keeps a schedule yet";

    std::vector<std::pair<ScheduleRequest::Kind, std::string>> seen;
    // The fixture built the core on the test thread, so that thread is the core thread.
    const std::thread::id coreThread = std::this_thread::get_id();
    board.SetScheduleHandler([&](const ScheduleRequest& r) {
        EXPECT_EQ(std::this_thread::get_id(), coreThread);
        seen.emplace_back(r.kind, r.entry);
        return ScheduleOutcome{true, "at " + r.entry};
    });
    post({ScheduleRequest::Kind::After, "00:10:00"});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->accepted);
    EXPECT_EQ(outcome->text, "at 00:10:00");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, ScheduleRequest::Kind::After);
}

TEST(EventJournal, AReaderThatFellBehindIsToldItMissedLines)
{
    // A capacity of three means five appends leave only the last three lines.
    EventJournal journal(1'700'000'000, 3);
    for (int i = 0; i < 5; ++i)
        journal.Append(i, "line " + std::to_string(i) + "\r\n");
    const uint64_t last = journal.LastId();
    const struct {
        uint64_t after;
        bool holds;
        std::size_t lines;
    } cases[] = {
        {last, true, 0},
        {last - 3, true, 3},         // the oldest line held is the next it wants
        {last - 4, false, 3},        // one line was dropped before it came back
        {1'600'000'000'000'000, false, 3},  // a reader from an earlier monitor, lines dropped since
    };
    for (const auto& c : cases) {
        EXPECT_EQ(journal.Holds(c.after), c.holds) << c.after;
        EXPECT_EQ(journal.Since(c.after).size(), c.lines) << c.after;
    }
    // The journal keeps the text without its trailing CRLF.
    EXPECT_EQ(journal.Since(last - 1).front().text, "line 4") << "kept without its line end";
    // Built with a larger base than `journal`.
    EventJournal fresh(1'700'000'100, 3);
    EXPECT_GT(fresh.LastId() + 1, last) << "a restarted monitor numbers above the earlier one";
    EXPECT_TRUE(fresh.Holds(last)) << "nothing of the new monitor was dropped yet";
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// Each call that changes the policy text or the pending flag publishes once. Repeating the same
// value publishes nothing, hence two notifications for four calls.
TEST_F(BoardTest, ThePolicysStateReachesEveryFaceOncePerChange)
{
    int heard = 0;
    board.Subscribe([&] { ++heard; });
    board.SetPolicyState("主机将于12:07:59关机");
    board.SetHostShutdownPending(true);
    board.SetPolicyState("主机将于12:07:59关机");  // no news: nothing published
    board.SetHostShutdownPending(true);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(board.Current()->policy, "主机将于12:07:59关机");
    EXPECT_TRUE(board.Current()->hostShutdownPending);
    Receive(true, 3'000);
    EXPECT_TRUE(board.Current()->hostShutdownPending) << "a new reading keeps what the policy said";
}

}  // namespace
}  // namespace kestrin

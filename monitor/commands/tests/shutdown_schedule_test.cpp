/*
 * Checks the timed shutdown against a clock the test moves by hand, ticking it in the same
 * 15-second steps as the check timer. The examples pin when each option fires, including next-day
 * and past-midnight targets. The other tests show that a rejected entry, an immediate shutdown, or
 * events before firing leave an armed schedule as it was. They also show that every way of ending
 * a fired schedule consumes it, so no later tick fires again.
 */
#include "commands/shutdown_schedule.h"

#include "fixed_clock.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::At;
using test::FixedClock;
using Confirmed = ShutdownSchedule::Confirmed;

// This matches the 15000 ms period of ShutdownCheckTimer.
constexpr int kTick = 15;

// Runs the 15-second check from the clock's current time for at most `limit` seconds and
// returns the time of the first tick that requested the shutdown (invalid when none did).
QDateTime FirstFiringTick(ShutdownSchedule& s, FixedClock& clock, int limit)
{
    // The clock advances before each check, so the first check happens one tick after the starting
    // time, never at it.
    for (int t = 0; t < limit; t += kTick) {
        clock.Advance(kTick);
        if (s.CheckTick())
            return clock.Now();
    }
    return {};
}

// A table row: the option and entry are confirmed at confirmAt, and firesAtOrAfter is the instant
// PendingInstant must report.
struct Example {
    const char* name;
    ShutdownOption option;
    QDateTime confirmAt;
    const char* entry;
    QDateTime firesAtOrAfter;
};

TEST(ShutdownSchedule, FiresAtTheFirstTickAtOrAfterTheInstant)
{
    // An AtTime entry that is not later than now moves to the next day, so 08:00:00 or 22:00:00
    // confirmed at 22:00 targets the next day. An AfterDelay entry is added to the confirm time,
    // so 23:00 + 02:00:00 gives 01:00 on the next day.
    const Example examples[] = {
        {"at 23:00:00 set at 22:00:00", ShutdownOption::AtTime, At(12, "22:00:00"), "23:00:00",
         At(12, "23:00:00")},
        {"at a time already past today waits for tomorrow", ShutdownOption::AtTime,
         At(12, "22:00:00"), "08:00:00", At(13, "08:00:00")},
        {"at the current second waits for tomorrow", ShutdownOption::AtTime, At(12, "22:00:00"),
         "22:00:00", At(13, "22:00:00")},
        {"after 00:10:00 set at 08:00:00", ShutdownOption::AfterDelay, At(12, "08:00:00"),
         "00:10:00", At(12, "08:10:00")},
        {"after 02:00:00 set at 23:00:00 crosses midnight", ShutdownOption::AfterDelay,
         At(12, "23:00:00"), "02:00:00", At(13, "01:00:00")},
        {"after 00:00:00 fires at the first tick", ShutdownOption::AfterDelay, At(12, "10:00:00"),
         "00:00:00", At(12, "10:00:00")},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        FixedClock clock(e.confirmAt);
        ShutdownSchedule s(clock);
        s.SelectOption(e.option);
        ASSERT_EQ(s.Confirm(QString::fromLatin1(e.entry)), Confirmed::Armed);
        ASSERT_TRUE(s.Armed());
        EXPECT_EQ(s.PendingInstant(), e.firesAtOrAfter);

        // Two days is enough to reach any target, since an AtTime target is at most a day ahead
        // and an AfterDelay target is less than a day ahead.
        const QDateTime fired = FirstFiringTick(s, clock, 2 * 86400);
        // The ticks run every 15 s from the confirm, so they meet each instant exactly.
        EXPECT_EQ(fired, std::max(e.firesAtOrAfter, e.confirmAt.addSecs(kTick)));
        // Until something consumes it, every later tick asks again.
        for (int i = 0; i < 3; ++i) {
            clock.Advance(kTick);
            EXPECT_TRUE(s.CheckTick());
        }
        EXPECT_TRUE(s.Fired());
        // Once fired, PendingInstant reports nothing, even though the schedule stays armed.
        EXPECT_FALSE(s.PendingInstant().has_value());
    }
}

TEST(ShutdownSchedule, RejectedEntryChangesNothing)
{
    // A refused entry on a fresh schedule arms nothing, so no tick within two days ever fires.
    for (const char* bad : {"25:00:00", "abc"}) {
        SCOPED_TRACE(bad);
        FixedClock clock(At(12, "10:00:00"));
        ShutdownSchedule s(clock);
        s.SelectOption(ShutdownOption::AtTime);
        EXPECT_EQ(s.Confirm(QString::fromLatin1(bad)), Confirmed::Rejected);
        EXPECT_FALSE(s.Armed());
        EXPECT_FALSE(FirstFiringTick(s, clock, 2 * 86400).isValid());
    }

    // This is armed at 10:00 for 12:00. An hour later a bad entry is refused and the old target
    // stays; the ticks from 11:00 then meet 12:00 exactly at the fourth tick.
    FixedClock clock(At(12, "10:00:00"));
    ShutdownSchedule s(clock);
    s.SelectOption(ShutdownOption::AtTime);
    ASSERT_EQ(s.Confirm(QStringLiteral("12:00:00")), Confirmed::Armed);
    clock.Advance(3600);
    EXPECT_EQ(s.Confirm(QStringLiteral("25:00:00")), Confirmed::Rejected);
    EXPECT_EQ(s.PendingInstant(), At(12, "12:00:00"));
    EXPECT_EQ(FirstFiringTick(s, clock, 86400), At(12, "12:00:00"));
}

TEST(ShutdownSchedule, OneConfirmFixesBothInstantsAndTheOptionPicksOne)
{
    FixedClock clock(At(12, "22:00:00"));
    ShutdownSchedule s(clock);
    // Confirm treats every option except Now alike, so with no option selected it still fixes both
    // instants. At 22:00, 01:30 today is already past, so the next day's 01:30 is used, while the
    // delay gives 22:00 + 1:30 = 23:30.
    ASSERT_EQ(s.Confirm(QStringLiteral("01:30:00")), Confirmed::Armed); // no option yet
    EXPECT_EQ(s.AtInstant(), At(13, "01:30:00"));
    EXPECT_EQ(s.AfterInstant(), At(12, "23:30:00"));
    // With no option selected, PendingInstant is empty, so CheckTick never fires.
    EXPECT_FALSE(FirstFiringTick(s, clock, 3600).isValid()) << "no option selected, nothing fires";

    s.SelectOption(ShutdownOption::AtTime);
    EXPECT_EQ(s.PendingInstant(), At(13, "01:30:00"));
    s.SelectOption(ShutdownOption::AfterDelay);
    EXPECT_EQ(s.PendingInstant(), At(12, "23:30:00"));
    // The hour of ticks above left the clock at 23:00, so the 23:30 target is reached on a tick
    // exactly.
    EXPECT_EQ(FirstFiringTick(s, clock, 3600), At(12, "23:30:00"));
}

TEST(ShutdownSchedule, ImmediateShutdownLeavesTheScheduleAlone)
{
    FixedClock clock(At(12, "08:00:00"));
    ShutdownSchedule s(clock);
    s.SelectOption(ShutdownOption::Now);
    // Under Now, the entry is not parsed, so even text that is not a time returns ShutdownNow and
    // arms nothing.
    EXPECT_EQ(s.Confirm(QStringLiteral("not a time")), Confirmed::ShutdownNow);
    EXPECT_FALSE(s.Armed());

    s.SelectOption(ShutdownOption::AfterDelay);
    ASSERT_EQ(s.Confirm(QStringLiteral("00:10:00")), Confirmed::Armed);
    s.SelectOption(ShutdownOption::Now);
    // The schedule has not fired, so this immediate confirm does not consume it.
    EXPECT_EQ(s.Confirm(QString()), Confirmed::ShutdownNow);
    EXPECT_TRUE(s.Armed()) << "the schedule waits for its option to be selected again";
    s.SelectOption(ShutdownOption::AfterDelay);
    // The clock never moved, so the delay of 00:10:00 confirmed at 08:00 still targets 08:10.
    EXPECT_EQ(FirstFiringTick(s, clock, 3600), At(12, "08:10:00"));
}

// Whatever ends a fired schedule, a later power-on must stay on.
TEST(ShutdownSchedule, FiredScheduleIsConsumedOnce)
{
    struct Ending {
        const char* name;
        void (*act)(ShutdownSchedule&);
    };
    // Each ending is applied to a schedule that has already fired. Selecting AtTime while
    // AfterDelay is current is a change of option, so it consumes the schedule.
    const Ending endings[] = {
        {"power-on", [](ShutdownSchedule& s) { s.NotePowerOn(); }},
        {"UPS reports itself off, then stops answering, then power-on",
         [](ShutdownSchedule& s) { s.NoteUpsOff(); s.NotePowerOn(); }},
        {"UPS stops answering before any off frame, then power-on",
         [](ShutdownSchedule& s) { s.NotePowerOn(); }},
        {"another option", [](ShutdownSchedule& s) { s.SelectOption(ShutdownOption::AtTime); }},
        {"immediate confirm", [](ShutdownSchedule& s) {
             s.SelectOption(ShutdownOption::Now);
             s.Confirm(QString());
         }},
        {"cancel", [](ShutdownSchedule& s) { s.Cancel(); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        FixedClock clock(At(12, "08:00:00"));
        ShutdownSchedule s(clock);
        s.SelectOption(ShutdownOption::AfterDelay);
        ASSERT_EQ(s.Confirm(QStringLiteral("00:01:00")), Confirmed::Armed);
        // With 00:01:00 confirmed at 08:00, the fourth tick, at 08:01:00, fires.
        ASSERT_TRUE(FirstFiringTick(s, clock, 600).isValid());

        e.act(s);
        EXPECT_FALSE(s.Armed());
        EXPECT_FALSE(s.Fired());
        // Switching through both timed options shows that neither old instant survives the
        // consume.
        s.SelectOption(ShutdownOption::AfterDelay);
        s.SelectOption(ShutdownOption::AtTime);
        EXPECT_FALSE(FirstFiringTick(s, clock, 2 * 86400).isValid());
    }
}

// Before firing, NoteUpsOff and NotePowerOn leave the schedule armed, so the 09:00 target still
// fires.
TEST(ShutdownSchedule, EventsBeforeFiringKeepTheSchedule)
{
    FixedClock clock(At(12, "08:00:00"));
    ShutdownSchedule s(clock);
    s.SelectOption(ShutdownOption::AtTime);
    ASSERT_EQ(s.Confirm(QStringLiteral("09:00:00")), Confirmed::Armed);
    s.NoteUpsOff();   // already off, e.g. switched off at the panel
    s.NotePowerOn();  // and on again: the evening shutdown still stands
    EXPECT_EQ(FirstFiringTick(s, clock, 7200), At(12, "09:00:00"));
}

TEST(ShutdownSchedule, ConfirmingAnewReplacesAFiredSchedule)
{
    FixedClock clock(At(12, "08:00:00"));
    ShutdownSchedule s(clock);
    s.SelectOption(ShutdownOption::AfterDelay);
    ASSERT_EQ(s.Confirm(QStringLiteral("00:00:30")), Confirmed::Armed);
    // The delay of 30 s fires on the second tick, which leaves the clock at 08:00:30.
    ASSERT_TRUE(FirstFiringTick(s, clock, 600).isValid());

    // A new confirm clears the fired state and measures the new delay from the current clock.
    ASSERT_EQ(s.Confirm(QStringLiteral("01:00:00")), Confirmed::Armed);
    EXPECT_FALSE(s.Fired());
    const QDateTime expected = clock.Now().addSecs(3600);
    EXPECT_EQ(FirstFiringTick(s, clock, 7200), expected);
}

// Describe has one line for no schedule, one for a pending target shown in "MM-dd HH:mm:ss" form,
// and one for an armed schedule whose option has no instant.
TEST(ShutdownSchedule, DescribeTellsWhetherAndWhen)
{
    FixedClock clock(At(12, "23:00:00"));
    ShutdownSchedule s(clock);
    EXPECT_EQ(s.Describe(), QStringLiteral("未设定定时关机"));
    s.SelectOption(ShutdownOption::AfterDelay);
    ASSERT_EQ(s.Confirm(QStringLiteral("02:00:00")), Confirmed::Armed);
    // 23:00 + 02:00:00 crosses into the next day, so the stamp shows that day's 01:00:00.
    EXPECT_EQ(s.Describe(), QStringLiteral("定时关机 12-13 01:00:00"));
    s.SelectOption(ShutdownOption::None);
    EXPECT_EQ(s.Describe(), QStringLiteral("已设定,请选择关机方式"));
}

} // namespace
} // namespace kestrin

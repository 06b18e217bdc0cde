/*
 * Drives RunScheduleRequest against a real OperatorPanel on a fixed clock, and checks the result
 * through the panel's Schedule and the callbacks it fires. A time that cannot be read leaves
 * nothing armed. A delay fires once it has passed. A cancel stops a pending time, and an immediate
 * request sends at once.
 */
#include "app/operator_commands.h"
#include "commands/operator_panel.h"
#include "../../commands/tests/fixed_clock.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using Kind = ScheduleRequest::Kind;

// A face's timed shutdown lands in the panel as the operator's own lines would put it there.
TEST(ScheduleRequest, ArmsFiresAndCancelsThePanelsSchedule)
{
    test::FixedClock clock(test::At(12, "08:00:00"));
    std::string sent;
    // The three callbacks append S, U and P to one string, so each check reads which callback the
    // panel called and how often; a shutdown request here shows up as 'U'.
    OperatorPanel panel(clock, {[&] { sent += 'S'; }, [&] { sent += 'U'; }, [&] { sent += 'P'; }});

    const ScheduleOutcome wrong = RunScheduleRequest({Kind::At, "25:61:00"}, panel);
    EXPECT_FALSE(wrong.accepted);
    EXPECT_FALSE(panel.Schedule().Armed());

    const ScheduleOutcome after = RunScheduleRequest({Kind::After, "00:00:30"}, panel);
    EXPECT_TRUE(after.accepted);
    EXPECT_FALSE(after.text.empty());
    EXPECT_TRUE(panel.Schedule().Armed());
    // Thirty-one seconds passes the 30-second delay by one, so the next CheckTick finds it due.
    clock.Advance(31);
    panel.CheckTick();
    EXPECT_EQ(sent, "U") << "the delay ran out: the shutdown is requested";

    sent.clear();
    ASSERT_TRUE(RunScheduleRequest({Kind::At, "09:00:00"}, panel).accepted);
    EXPECT_TRUE(RunScheduleRequest({Kind::Cancel, ""}, panel).accepted);
    EXPECT_FALSE(panel.Schedule().Armed());
    clock.Advance(2 * 3600);
    panel.CheckTick();
    EXPECT_EQ(sent, "") << "cancelled: nothing sent";

    EXPECT_TRUE(RunScheduleRequest({Kind::Now, ""}, panel).accepted);
    EXPECT_EQ(sent, "U");
}

}  // namespace
}  // namespace kestrin

#include "commands/operator_panel.h"

#include "fixed_clock.h"

#include <gtest/gtest.h>
#include <string>

namespace kestrin {
namespace {

using test::At;
using test::FixedClock;

struct Recorder {
    std::string sent; // one letter per request: S silence, U shutdown, P power-on
    CommandRequests Requests()
    {
        return {[this] { sent += 'S'; }, [this] { sent += 'U'; }, [this] { sent += 'P'; }};
    }
};

TEST(OperatorPanel, ButtonsMakeTheirRequests)
{
    FixedClock clock(At(12, "08:00:00"));
    Recorder r;
    OperatorPanel panel(clock, r.Requests());
    panel.Silence();
    panel.PowerOn();
    panel.SelectOption(ShutdownOption::Now);
    EXPECT_EQ(panel.Confirm(QString()), ShutdownSchedule::Confirmed::ShutdownNow);
    EXPECT_EQ(r.sent, "SPU");
}

// The UPS went off on the schedule, stopped answering, and the operator switched it on again:
// no later tick may switch it off.
TEST(OperatorPanel, PowerOnAfterAFiredScheduleStaysOn)
{
    for (bool offFrameSeen : {true, false}) {
        SCOPED_TRACE(offFrameSeen ? "off frame seen" : "no frame after the shutdown");
        FixedClock clock(At(12, "08:00:00"));
        Recorder r;
        OperatorPanel panel(clock, r.Requests());
        panel.SelectOption(ShutdownOption::AfterDelay);
        ASSERT_EQ(panel.Confirm(QStringLiteral("00:00:30")), ShutdownSchedule::Confirmed::Armed);
        clock.Advance(15);
        EXPECT_FALSE(panel.CheckTick());
        clock.Advance(15);
        EXPECT_TRUE(panel.CheckTick());
        clock.Advance(15);
        EXPECT_TRUE(panel.CheckTick()) << "asks again until the UPS is seen off";
        if (offFrameSeen)
            panel.NoteStatus(true);
        panel.PowerOn();
        for (int i = 0; i < 10; ++i) {
            clock.Advance(15);
            panel.NoteStatus(false);
            EXPECT_FALSE(panel.CheckTick());
        }
        EXPECT_EQ(r.sent, "UUP");
    }
}

} // namespace
} // namespace kestrin

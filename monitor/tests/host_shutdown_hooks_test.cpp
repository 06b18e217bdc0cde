// The steps that run before the monitor's policy shuts the host down: in order, each at most
// for its bound, so that a step that never answers cannot keep the host up through an outage.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "core/host_shutdown_hooks.h"

namespace kestrin {
namespace {

using std::chrono::milliseconds;

void SpinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(HostShutdownHooks, StepsRunInTurnAndTheShutdownWaitsForEach)
{
    HostShutdownHooks hooks;
    std::vector<std::string> seen;
    std::function<void()> finishFirst;
    hooks.AddBeforeShutdown({"first", milliseconds(10000), [&](std::function<void()> done) {
                                 seen.push_back("first");
                                 finishFirst = done;
                             }});
    hooks.AddBeforeShutdown({"second", milliseconds(10000), [&](std::function<void()> done) {
                                 seen.push_back("second");
                                 done();
                             }});
    int thens = 0;
    hooks.RunBeforeShutdown([&] { ++thens; });
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_EQ(thens, 0);
    finishFirst();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(thens, 1);
    finishFirst();  // a second word from a step changes nothing
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(thens, 1);
}

TEST(HostShutdownHooks, AStepThatNeverAnswersIsLeftBehindAtItsBound)
{
    HostShutdownHooks hooks;
    std::function<void()> late;
    hooks.AddBeforeShutdown({"silent", milliseconds(300), [&](std::function<void()> done) { late = done; }});
    int thens = 0;
    QElapsedTimer clock;
    clock.start();
    hooks.RunBeforeShutdown([&] { ++thens; });
    SpinUntil([&] { return thens > 0; }, 5000);
    EXPECT_EQ(thens, 1);
    EXPECT_GE(clock.elapsed(), 300);
    late();  // answering after its bound does not run the shutdown a second time
    EXPECT_EQ(thens, 1);
}

TEST(HostShutdownHooks, WithoutStepsTheShutdownGoesOnAtOnceAndEveryNoticeIsTold)
{
    HostShutdownHooks hooks;
    int thens = 0;
    hooks.RunBeforeShutdown([&] { ++thens; });
    EXPECT_EQ(thens, 1);
    int told = 0;
    hooks.AddEpisodeOver([&] { ++told; });
    hooks.AddEpisodeOver([&] { told += 10; });
    hooks.EpisodeOver();
    EXPECT_EQ(told, 11);
}

}  // namespace
}  // namespace kestrin

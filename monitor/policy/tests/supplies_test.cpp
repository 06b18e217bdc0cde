// The supplies decision: a computer fed by several UPSes goes down once, when too few of its
// power supplies are left healthy; with one UPS it is the policy as it always was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "supplies.h"

namespace kestrin::policy {
namespace {

using Kind = SupplyVerdict::Kind;

// Helpers for building verdicts: value is how many power supplies the UPS feeds, and a watched UPS
// feeds none.
SupplyVerdict Healthy(const char* name, int value = 1) { return {name, value, Kind::Healthy}; }
SupplyVerdict Lost(const char* name, int value = 1, Critical why = Critical::LowBattery) { return {name, value, Kind::Lost, why}; }
SupplyVerdict Watched(const char* name) { return {name, 0, Kind::OnlyWatched}; }

TEST(Supplies, TheHostGoesDownOnceWhenTooFewSuppliesAreHealthy)
{
    // Each case is a scenario judged by one Supplies in order. Step i's verdicts must give runs[i]
    // and alreadyRan[i], so both vectors line up with steps.
    const struct {
        const char* name;
        int minSupplies;
        std::vector<std::vector<SupplyVerdict>> steps;  // judged in turn
        std::vector<bool> runs;                         // runNow at each step
        std::vector<bool> alreadyRan;
    } cases[] = {
        {"one UPS, as always: critical is down", 1, {{Healthy("ups")}, {Lost("ups")}, {Lost("ups")}},
         {false, true, false}, {false, false, true}},
        {"one UPS: mains back ends the episode, the next runs again", 1,
         {{Lost("ups")}, {Healthy("ups")}, {Lost("ups")}}, {true, false, true}, {false, false, false}},
        {"two supplies on two UPSes, one needed: one UPS down keeps the host up", 1,
         {{Healthy("a"), Healthy("b")}, {Lost("a"), Healthy("b")}, {Lost("a"), Lost("b")}, {Lost("a"), Lost("b")}},
         {false, false, true, false}, {false, false, false, true}},
        {"two supplies, both needed: one UPS down is enough", 2, {{Lost("a"), Healthy("b")}}, {true}, {false}},
        {"a UPS only watched never counts", 1,
         {{Healthy("a"), Watched("w")}, {Healthy("a"), {"w", 0, Kind::Lost, Critical::LowBattery}}, {Lost("a"), Watched("w")}},
         {false, false, true}, {false, false, false}},
        {"a UPS feeding two supplies outweighs one feeding one", 2,
         {{Healthy("big", 2), Lost("small")}, {Lost("big", 2), Healthy("small")}}, {false, true}, {false, false}},
        {"back to the minimum re-arms; still below it does not", 2,
         {{Lost("a"), Healthy("b"), Healthy("c")}, {Lost("a"), Lost("b"), Healthy("c")}, {Lost("a"), Healthy("b"), Lost("c")},
          {Healthy("a"), Healthy("b"), Lost("c")}, {Healthy("a"), Lost("b"), Lost("c")}},
         {false, true, false, false, true}, {false, false, true, false, false}},
        {"min-supplies 0: a computer no UPS feeds never goes down", 0, {{Lost("a"), Lost("b")}}, {false}, {false}},
    };
    // Each case gets a fresh Supplies, so no episode carries over from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Supplies supplies(c.minSupplies);
        // Only runs is checked against steps; alreadyRan is indexed by the same i and must be just
        // as long.
        ASSERT_EQ(c.steps.size(), c.runs.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const SuppliesCall call = supplies.Judge(c.steps[i]);
            EXPECT_EQ(call.runNow, c.runs[i]) << "step " << i;
            EXPECT_EQ(call.alreadyRan, c.alreadyRan[i]) << "step " << i;
        }
    }
}

// Between Judge calls, Recount alone decides whether the episode ended. With a minimum of 1, a
// Recount showing a healthy again means the next loss starts a new run. A Recount still below the
// minimum leaves the first run standing.
TEST(Supplies, EnoughSuppliesBackBetweenTwoFailuresEndTheEpisode)
{
    Supplies supplies(1);
    ASSERT_TRUE(supplies.Judge({Lost("a"), Lost("b")}).runNow);
    // a's mains came back (the host shutdown failed and the host is still up), then a fails again.
    supplies.Recount({Healthy("a"), Lost("b")});
    EXPECT_TRUE(supplies.Judge({Lost("a"), Lost("b")}).runNow) << "a new episode";
    supplies.Recount({Lost("a"), Lost("b")});
    EXPECT_TRUE(supplies.Judge({Lost("a"), Lost("b")}).alreadyRan) << "below the minimum throughout: the same one";
}

// Worked count: left and spare are lost, lab is only watched, so right alone is healthy. One
// supply against a minimum of 2 runs, and the reason lists only the lost UPSes with their critical
// causes, in input order.
TEST(Supplies, TheReasonNamesTheLostUpsesAndTheCount)
{
    Supplies supplies(2);
    const SuppliesCall call = supplies.Judge({Lost("left", 1, Critical::CommLostOnBattery), Healthy("right"),
                                              Lost("spare", 1, Critical::BatteryTimeLimit), Watched("lab")});
    ASSERT_TRUE(call.runNow);
    EXPECT_EQ(call.healthy, 1);
    EXPECT_EQ(call.why, "the UPSes still healthy feed 1 of the 2 power supplies this computer needs; "
                        "lost: left (nocomm-on-battery), spare (on-battery-limit)");
}

// The policies of several UPSes asking the supplies, on a fixed clock: what runs and what each
// UPS's log says.
class Room {
public:
    // One HostShutdownPolicy per power value, all sharing this room's log, run counter and
    // Supplies. grace defaults to 0, so a critical sight runs the command at once.
    Room(int minSupplies, std::vector<int> powerValues, int grace = 0) : supplies_(minSupplies), values_(std::move(powerValues))
    {
        for (size_t i = 0; i < values_.size(); ++i) {
            PolicySettings settings;
            settings.command = {"halt"};
            settings.grace = Seconds(grace);
            HostShutdownPolicy::Actions actions;
            // The policy index prefixes each log line, which gives the "0:" and "1:" in the
            // expected logs.
            actions.log = [this, i](const std::string& m) { log_.push_back(std::to_string(i) + ":" + m); };
            actions.run = [this](const std::vector<std::string>&) { ++runs_; };
            // Each policy's host decision goes through the shared Supplies, passing the policy's
            // own index.
            actions.hostCall = [this, i] { return Call(i); };
            policies_.push_back(std::make_unique<HostShutdownPolicy>(settings, actions));
        }
    }
    void See(size_t ups, const UpsSight& sight, int at)
    {
        policies_[ups]->Observe(sight, Instant{} + Seconds(at));
    }
    int Runs() const { return runs_; }
    const std::vector<std::string>& Log() const { return log_; }
    Phase PhaseOf(size_t ups) const { return policies_[ups]->CurrentPhase(); }

private:
    HostCall Call(size_t firing)
    {
        std::vector<SupplyVerdict> verdicts;
        for (size_t i = 0; i < policies_.size(); ++i) {
            const Phase p = policies_[i]->CurrentPhase();
            // The asking UPS always counts as lost, whatever its current phase. The others count
            // as lost while in Running, Finished or Lost, and as healthy otherwise.
            const bool lost = i == firing || p == Phase::Running || p == Phase::Finished || p == Phase::Lost;
            verdicts.push_back({std::to_string(i), values_[i], lost ? SupplyVerdict::Kind::Lost : SupplyVerdict::Kind::Healthy,
                                policies_[i]->Reason()});
        }
        const SuppliesCall call = supplies_.Judge(verdicts);
        // runNow is tested first, so a call reporting both becomes Shutdown.
        return call.runNow ? HostCall::Shutdown : call.alreadyRan ? HostCall::AlreadyGoingDown : HostCall::StayUp;
    }

    Supplies supplies_;
    std::vector<int> values_;
    std::vector<std::unique_ptr<HostShutdownPolicy>> policies_;
    std::vector<std::string> log_;
    int runs_ = 0;
};

constexpr UpsSight kOnline{true, true, false, true};
constexpr UpsSight kLowBattery{true, true, true, false};

TEST(Supplies, OneUpsOfTwoGoingCriticalKeepsTheHostUpUntilTheOtherDoes)
{
    Room room(1, {1, 1});
    room.See(0, kOnline, 0);
    room.See(1, kOnline, 0);
    // With a minimum of 1, UPS 1 still feeds one supply, so UPS 0 going critical only moves it to
    // Lost and nothing runs.
    room.See(0, kLowBattery, 10);
    EXPECT_EQ(room.Runs(), 0);
    EXPECT_EQ(room.PhaseOf(0), Phase::Lost);
    // UPS 1 going critical leaves no healthy supply, so the command runs at 20. The later sights
    // at 22 must neither run it again nor add log lines.
    room.See(1, kLowBattery, 20);
    room.See(1, kLowBattery, 22);
    room.See(0, kLowBattery, 22);
    EXPECT_EQ(room.Runs(), 1) << "once";
    EXPECT_EQ(room.Log(), (std::vector<std::string>{"0:  电池供电且电池电压异常，其余UPS供电充足，主机继续运行",
                                                     "1:  电池供电且电池电压异常，执行主机关机命令"}));
}

TEST(Supplies, MainsBackOnTheLostUpsCountsItAgain)
{
    Room room(1, {1, 1});
    room.See(0, kLowBattery, 0);
    // Mains back at 30 returns UPS 0 to Watching, so Call counts it healthy when UPS 1 asks at 40.
    // Only UPS 0 failing again at 50 leaves nothing healthy.
    room.See(0, kOnline, 30);
    EXPECT_EQ(room.PhaseOf(0), Phase::Watching);
    room.See(1, kLowBattery, 40);
    EXPECT_EQ(room.Runs(), 0) << "the first UPS is healthy again";
    room.See(0, kLowBattery, 50);
    EXPECT_EQ(room.Runs(), 1);
}

TEST(Supplies, OneUpsWithTheDefaultsIsThePolicyAsBefore)
{
    // With a grace of 5 seconds, low battery first seen at 10 runs the command at 15, which is 10
    // + 5. The log first announces the delay, then the run.
    Room room(1, {1}, 5);
    room.See(0, kOnline, 0);
    room.See(0, kLowBattery, 10);
    room.See(0, kLowBattery, 15);
    EXPECT_EQ(room.Runs(), 1);
    EXPECT_EQ(room.Log(), (std::vector<std::string>{"0:  电池供电且电池电压异常，5秒后执行主机关机命令",
                                                     "0:  电池供电且电池电压异常，执行主机关机命令"}));
}

}  // namespace
}  // namespace kestrin::policy

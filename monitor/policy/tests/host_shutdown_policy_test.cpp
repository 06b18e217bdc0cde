// The host shutdown policy on a fixed clock: what it runs, logs and flags for a run of states.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host_shutdown_policy.h"

namespace kestrin::policy {
namespace {

// kOnline and kOnBattery differ only in their third field; kOnBattery and kLowBattery differ only
// in their fourth.
constexpr UpsSight kOnline{true, true, false, true};
constexpr UpsSight kOnBattery{true, true, true, true};
constexpr UpsSight kLowBattery{true, true, true, false};
// Communication lost: the flags keep whatever they held; the policy must not read them.
constexpr UpsSight kLost{true, false, false, true};
constexpr UpsSight kLostFlagsLowBattery{true, false, true, false};
// What the monitor shows before it has read a frame: an empty frame reads on battery, battery low.
constexpr UpsSight kUnread{false, false, true, false};

// A step may carry a sight, a command result, or both; at one moment, the sight is observed first.
struct Step {
    int at;  // seconds from the start
    std::optional<UpsSight> sight;
    std::optional<CommandResult> finished{};  // the command ends at this moment
};

// limit empty leaves onBatteryLimit at its default; runsAt lists the step times at which the
// command was run.
struct Case {
    const char* name;
    std::optional<int> limit;
    int grace;
    std::vector<Step> steps;
    std::vector<std::string> expectedLog;  // "t: message"
    std::vector<int> runsAt;
    int flagsRaised;
    int flagsLowered;
    Phase endPhase;
    // Times the episode ended with the host still up (NUT's FSD is taken back then).
    int episodesOverHostUp = 0;
};

CommandResult Exit(int code) { return {CommandResult::Kind::Exited, code, {}}; }


// Worked examples: with a 120 s limit and battery from 10 s, 129 s (119 s on battery) runs nothing
// and 130 s runs; with communication lost at 10 s on battery, the command runs at 40 s; with 60 s
// of grace, low battery at 5 s is pending and mains at 40 s cancels it, so nothing runs at 65 s.
const Case kCases[] = {
    {"on battery with a low battery", std::nullopt, 0,
     {{0, kOnline}, {5, kOnBattery}, {10, kLowBattery}, {12, kLowBattery}, {14, std::nullopt, Exit(0)}},
     {"10:   电池供电且电池电压异常，执行主机关机命令", "14:   主机关机命令已完成"},
     {10}, 1, 0, Phase::Finished},
    {"on battery only: a healthy battery is trusted", std::nullopt, 0,
     {{0, kOnBattery}, {600, kOnBattery}, {86400, kOnBattery}}, {}, {}, 0, 0, Phase::Watching},
    {"on battery past the limit", 120, 0,
     {{0, kOnline}, {10, kOnBattery}, {129, kOnBattery}, {130, kOnBattery}, {131, kOnBattery}},
     {"130:   电池供电已超过120秒，执行主机关机命令"}, {130}, 1, 0, Phase::Running},
    {"the battery clock runs on while communication is lost", 120, 0,
     {{0, kOnBattery}, {100, kLost}, {119, kLost}, {120, kLost}},
     {"120:   电池供电已超过120秒，执行主机关机命令"}, {120}, 1, 0, Phase::Running},
    {"mains back resets the battery clock", 120, 0,
     {{0, kOnBattery}, {100, kOnline}, {110, kOnBattery}, {200, kOnBattery}}, {}, {}, 0, 0, Phase::Watching},
    {"communication lost on battery", std::nullopt, 0,
     {{0, kOnBattery}, {10, kLost}, {39, kLost}, {40, kLost}},
     {"40:   电池供电时通讯中断已超过30秒，执行主机关机命令"}, {40}, 1, 0, Phase::Running},
    {"communication lost on mains", std::nullopt, 0,
     {{0, kOnline}, {10, kLostFlagsLowBattery}, {100, kLostFlagsLowBattery}, {10000, kLost}}, {}, {}, 0, 0,
     Phase::Watching},
    {"communication back on battery before the limit", std::nullopt, 0,
     {{0, kOnBattery}, {10, kLost}, {30, kOnBattery}, {35, kLost}, {64, kLost}}, {}, {}, 0, 0, Phase::Watching},
    {"mains back during the grace", std::nullopt, 60,
     {{0, kOnBattery}, {5, kLowBattery}, {30, kLowBattery}, {40, kOnline}, {65, kOnline}, {500, kOnline}},
     {"5:   电池供电且电池电压异常，60秒后执行主机关机命令", "40:   市电恢复，取消主机关机"}, {}, 0, 0,
     Phase::Watching},
    {"a battery that recovers on battery does not cancel", std::nullopt, 60,
     {{0, kLowBattery}, {30, kOnBattery}, {59, kOnBattery}, {60, kOnBattery}},
     {"0:   电池供电且电池电压异常，60秒后执行主机关机命令", "60:   电池供电且电池电压异常，执行主机关机命令"},
     {60}, 1, 0, Phase::Running},
    {"the command failing is logged, not retried", std::nullopt, 0,
     {{0, kLowBattery}, {1, std::nullopt, Exit(1)}, {3, kLowBattery}, {300, kLowBattery}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "1:   主机关机命令失败，退出码1"}, {0}, 1, 1,
     Phase::Finished},
    {"a command that cannot start", std::nullopt, 0,
     {{0, kLowBattery}, {0, std::nullopt, CommandResult{CommandResult::Kind::FailedToStart, 0, "no such file"}},
      {10, kLowBattery}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "0:   主机关机命令无法启动"}, {0}, 1, 1, Phase::Finished},
    {"a second episode after recovery", std::nullopt, 0,
     {{0, kLowBattery}, {2, std::nullopt, Exit(0)}, {4, kLowBattery}, {10, kOnline}, {20, kOnBattery},
      {30, kLowBattery}, {32, kLowBattery}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "2:   主机关机命令已完成",
      "30:   电池供电且电池电压异常，执行主机关机命令"},
     {0, 30}, 2, 0, Phase::Running},
    {"a failed command, then mains back: the host stays up and the episode ends", std::nullopt, 0,
     {{0, kLowBattery}, {1, std::nullopt, Exit(1)}, {30, kOnBattery}, {40, kOnline}, {50, kOnline}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "1:   主机关机命令失败，退出码1"}, {0}, 1, 1,
     Phase::Watching, 1},
    {"mains back while the command runs, then it fails", std::nullopt, 0,
     {{0, kLowBattery}, {5, kOnline}, {6, std::nullopt, Exit(4)}, {20, kOnline}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "6:   主机关机命令失败，退出码4"}, {0}, 1, 1,
     Phase::Watching, 1},
    {"mains back while the command runs, then it succeeds: the host is going down", std::nullopt, 0,
     {{0, kLowBattery}, {5, kOnline}, {6, std::nullopt, Exit(0)}, {20, kOnline}},
     {"0:   电池供电且电池电压异常，执行主机关机命令", "6:   主机关机命令已完成"}, {0}, 1, 0, Phase::Watching,
     0},
    {"what the monitor shows before reading anything is no state", 60, 0,
     {{0, kUnread}, {100, kUnread}, {200, kUnread}}, {}, {}, 0, 0, Phase::Watching},
    {"communication declared lost before any frame counts nothing", 60, 0,
     {{0, kUnread}, {6, kLostFlagsLowBattery}, {100, kLostFlagsLowBattery}, {1000, kLostFlagsLowBattery}}, {}, {},
     0, 0, Phase::Watching},
};

// Every case runs the same command, so the run callback can compare argv against it.
PolicySettings SettingsOf(const Case& c)
{
    PolicySettings settings;
    settings.command = {"/sbin/poweroff"};
    if (c.limit)
        settings.onBatteryLimit = Seconds(*c.limit);
    settings.grace = Seconds(c.grace);
    return settings;
}

// Each case replays its steps in order on a new policy, on a clock that starts at Instant{}.
TEST(HostShutdownPolicy, Cases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Instant start{};
        int now = 0;
        std::vector<std::string> log;
        std::vector<int> runs;
        int raised = 0, lowered = 0, over = 0;
        const PolicySettings settings = SettingsOf(c);
        // The callbacks come in the struct's order: log line, flag raised, flag lowered, command
        // run, a fifth that PendingTellsWhenAndWhy counts as changes, and episode over with the
        // host still up.
        HostShutdownPolicy policy(settings,
                                  {[&](const std::string& m) { log.push_back(std::to_string(now) + ": " + m); },
                                   [&] { ++raised; }, [&] { ++lowered; },
                                   [&](const std::vector<std::string>& argv) {
                                       EXPECT_EQ(argv, settings.command);
                                       // The flag is down before the command may take the host.
                                       EXPECT_EQ(raised, static_cast<int>(runs.size()) + 1);
                                       runs.push_back(now);
                                   },
                                   {}, [&] { ++over; }});
        for (const Step& step : c.steps) {
            // now is set before the calls, so log lines carry the step's time.
            now = step.at;
            if (step.sight)
                policy.Observe(*step.sight, start + Seconds(now));
            if (step.finished)
                policy.CommandFinished(*step.finished);
        }
        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(runs, c.runsAt);
        EXPECT_EQ(raised, c.flagsRaised);
        EXPECT_EQ(lowered, c.flagsLowered);
        EXPECT_EQ(policy.CurrentPhase(), c.endPhase);
        EXPECT_EQ(over, c.episodesOverHostUp);
    }
}

// The monitor stops ticking the policy while it says no clock runs; so at every such moment of
// every case, the same sight much later must change nothing, however long it lasts.
TEST(HostShutdownPolicy, NothingChangesWithTimeAloneWhileNoClockRuns)
{
    for (const Case& c : kCases) {
        // Each prefix of a case that ends in a sight is replayed up to that step.
        for (size_t upTo = 0; upTo < c.steps.size(); ++upTo) {
            const Step& last = c.steps[upTo];
            if (!last.sight)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(upTo));
            int logged = 0, runs = 0;
            HostShutdownPolicy policy(SettingsOf(c), {[&](const std::string&) { ++logged; }, {}, {},
                                                 [&](const std::vector<std::string>&) { ++runs; }, {}, {}});
            for (size_t i = 0; i <= upTo; ++i) {
                if (c.steps[i].sight)
                    policy.Observe(*c.steps[i].sight, Instant{} + Seconds(c.steps[i].at));
                if (c.steps[i].finished)
                    policy.CommandFinished(*c.steps[i].finished);
            }
            // Only states in which the policy says no clock runs are probed.
            if (policy.WatchesTheClock())
                continue;
            const Phase phase = policy.CurrentPhase();
            const int loggedBefore = logged, runsBefore = runs;
            // The same sight from 1 s to 10 days later must change neither the phase, the log nor
            // the runs.
            for (int later : {1, 30, 3600, 864000})
                policy.Observe(*last.sight, Instant{} + Seconds(last.at + later));
            EXPECT_EQ(policy.CurrentPhase(), phase);
            EXPECT_EQ(logged, loggedBefore);
            EXPECT_EQ(runs, runsBefore);
            EXPECT_FALSE(policy.WatchesTheClock());
        }
    }
}

TEST(HostShutdownPolicy, PendingTellsWhenAndWhy)
{
    PolicySettings settings;
    settings.command = {"poweroff"};
    settings.grace = Seconds(45);
    int changes = 0;
    HostShutdownPolicy policy(settings, {{}, {}, {}, {}, [&] { ++changes; }, {}});
    const Instant start{};
    policy.Observe(kOnBattery, start);
    // On battery with a healthy battery, nothing is due, so no fire time is set.
    EXPECT_FALSE(policy.FireAt());
    policy.Observe(kLowBattery, start + Seconds(10));
    EXPECT_EQ(policy.CurrentPhase(), Phase::Pending);
    EXPECT_EQ(policy.Reason(), Critical::LowBattery);
    ASSERT_TRUE(policy.FireAt());
    // Low battery at 10 s plus 45 s of grace gives a fire time of 55 s.
    EXPECT_EQ(*policy.FireAt(), start + Seconds(55));
    // One change, for the step into Pending.
    EXPECT_EQ(changes, 1);
}

TEST(HostShutdownPolicy, WithoutACommandNothingHappens)
{
    int anything = 0;
    // Default settings have no command, so the policy stays Unconfigured and no callback fires,
    // however critical the sights.
    HostShutdownPolicy policy({}, {[&](const std::string&) { ++anything; }, [&] { ++anything; },
                                   [&] { ++anything; }, [&](const std::vector<std::string>&) { ++anything; },
                                   [&] { ++anything; }, [&] { ++anything; }});
    policy.Observe(kLowBattery, Instant{} + Seconds(1));
    policy.Observe(kLost, Instant{} + Seconds(1000));
    EXPECT_EQ(policy.CurrentPhase(), Phase::Unconfigured);
    EXPECT_EQ(anything, 0);
}

}  // namespace
}  // namespace kestrin::policy

// Which log lines reach people: the start-up flurry does not, the first state read does if it
// is abnormal, and every change after it does.
#include <gtest/gtest.h>

#include "core/event_log.h"
#include "news_gate.h"

namespace kestrin::policy {
namespace {

std::string L(const char* message) { return FormatLogLine({2026, 12, 13, 2, 30, 5}, message); }

struct Gate {
    NewsGate gate;
    std::vector<std::string> told;
    void Line(const char* message, bool known)
    {
        for (auto& l : gate.OnLine(L(message), known))
            told.push_back(LogMessage(l));
    }
    void Refreshed(bool known, bool frameRead)
    {
        for (auto& l : gate.OnRefreshed(known, frameRead))
            told.push_back(LogMessage(l));
    }
    // The first refresh before any frame: every condition abnormal.
    void EmptyFrame()
    {
        for (const char* m : {"  通讯异常", "  输入电压异常", "  逆变状态", "  输出电压异常", "  电池电压异常",
                              "  输出负载异常", "  温度异常"})
            Line(m, false);
        Refreshed(false, false);
    }
};

using Told = std::vector<std::string>;

TEST(NewsGate, AHealthyStartTellsNobody)
{
    Gate g;
    g.EmptyFrame();
    for (const char* m : {"  通讯正常", "  输入电压正常", "  输出电压正常", "  电池电压正常", "  输出负载正常", "  温度正常"})
        g.Line(m, true);
    g.Refreshed(true, true);
    EXPECT_EQ(g.told, Told{});
    // From now on every change is news, both ways.
    g.Line("  输入电压异常", true);
    g.Line("  输入电压正常", true);
    EXPECT_EQ(g.told, (Told{"输入电压异常", "输入电压正常"}));
}

TEST(NewsGate, StartingOnBatteryTellsTheAbnormalStateReadOnce)
{
    Gate g;
    g.EmptyFrame();
    // The first frame: on battery with a weak battery, so those two lines are not written again.
    for (const char* m : {"  通讯正常", "  输出电压正常", "  输出负载正常", "  温度正常"})
        g.Line(m, true);
    g.Refreshed(true, true);
    EXPECT_EQ(g.told, (Told{"输入电压异常", "电池电压异常"}));
    g.Refreshed(true, true);
    EXPECT_EQ(g.told.size(), 2u);
    g.Line("  输入电压正常", true);
    EXPECT_EQ(g.told.back(), "输入电压正常");
}

TEST(NewsGate, NoUpsAtStartTellsTheLostCommunicationOnly)
{
    Gate g;
    g.EmptyFrame();
    g.Refreshed(true, false);  // three polls unanswered: communication declared lost
    EXPECT_EQ(g.told, Told{"通讯异常"});
    // The UPS answers later, healthy: its return is news, the empty frame's lines still are not.
    for (const char* m : {"  通讯正常", "  输入电压正常", "  输出电压正常", "  电池电压正常", "  输出负载正常", "  温度正常"})
        g.Line(m, true);
    g.Refreshed(true, true);
    EXPECT_EQ(g.told, (Told{"通讯异常", "通讯正常"}));
}

TEST(NewsGate, AFrameBeforeTheFirstRefreshTellsOnlyWhatIsAbnormal)
{
    Gate g;
    for (const char* m : {"  通讯正常", "  输入电压正常", "  旁路状态", "  输出电压正常", "  电池电压正常", "  输出负载正常",
                          "  温度正常", "  UPS已关机"})
        g.Line(m, true);
    EXPECT_EQ(g.told, (Told{"旁路状态", "UPS已关机"}));
}

TEST(NewsGate, OtherLinesAreNewsOnceTheStateIsKnown)
{
    Gate g;
    g.Line("  主机关机命令已完成", false);
    g.Line("  主机关机命令已完成", true);
    EXPECT_EQ(g.told, Told{"主机关机命令已完成"});
}

TEST(NewsGate, LineTime)
{
    EXPECT_EQ(LogTimeIso(L("  通讯正常")), "2026-12-13T02:30:05");
    EXPECT_EQ(LogTimeIso("garbage"), "");
}

}  // namespace
}  // namespace kestrin::policy

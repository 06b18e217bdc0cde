// The tray icon's colours, tooltip and notifications from the core's state.
#include <gtest/gtest.h>

#include <QImage>

#include "tray_state.h"

namespace kestrin::tray {
namespace {

using quorvel::kFalse;
using quorvel::kTrue;

UpsStatus Status(bool comm, bool input, bool bypass)
{
    UpsStatus s;
    s.Status.CommOk = comm ? kTrue : kFalse;
    s.Status.InputOk = input ? kTrue : kFalse;
    s.IsBypass = bypass ? kTrue : kFalse;
    return s;
}

TEST(Tray, IconHalvesFollowCommunicationAndSupply)
{
    const QColor grey(160, 160, 160), green(0, 255, 0), red(255, 0, 0);
    const struct {
        const char* name;
        Knowledge known;
        UpsStatus status;
        QColor comm, supply;
    } cases[] = {
        // Before a frame the empty status reads all abnormal: not a state to show.
        {"nothing read yet", {false, false}, Status(false, false, false), grey, grey},
        // No UPS answered: communication is known lost, the supply never was read.
        {"no answer since the start", {true, false}, Status(false, false, false), red, grey},
        {"on mains", {true, true}, Status(true, true, false), green, green},
        {"on battery", {true, true}, Status(true, false, false), green, red},
        {"on bypass", {true, true}, Status(true, true, true), green, red},
        {"communication lost after mains", {true, true}, Status(false, true, false), red, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrayColours colours = ColoursOf(c.known, c.status);
        EXPECT_EQ(colours.comm, c.comm);
        EXPECT_EQ(colours.supply, c.supply);
        const QImage image = TrayIcon(colours).pixmap(32, 32).toImage();
        EXPECT_EQ(QColor(image.pixel(8, 16)), c.comm);
        EXPECT_EQ(QColor(image.pixel(24, 16)), c.supply);
    }
}

TEST(Tray, TooltipCarriesTheMainReadings)
{
    TypFrame frame;
    frame.Sample.Vi0 = 220, frame.Sample.Vi1 = 221, frame.Sample.Vi2 = 219;
    frame.Sample.Vo0 = frame.Sample.Vo1 = frame.Sample.Vo2 = 230;
    frame.Sample.Io0 = 35, frame.Sample.Io1 = 32, frame.Sample.Io2 = 30;
    frame.Sample.BV = 380;
    const QString tip = TrayTooltip({true, true}, frame, Status(true, true, false));
    for (const char* part : {"通讯正常", "交流输入正常", "输入电压 220 221 219 V", "输出电压 230 230 230 V",
                             "输出负载 35 32 30 %", "电池电压 380 V"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part << " in " << tip.toStdString();
    EXPECT_FALSE(TrayTooltip({false, false}, frame, Status(false, false, false)).contains(u"220"));
    const QString unread = TrayTooltip({true, false}, frame, Status(false, false, false));
    EXPECT_FALSE(unread.contains(u"220") || unread.contains(u"交流输入")) << unread.toStdString();
}

TEST(Tray, OneNoticePerBurstWarningIfAnyLineIsAbnormal)
{
    const Notice back = NoticeOf({"12-13-2026 02:30:05  输入电压正常\r\n", "12-13-2026 02:30:05  电池电压正常\r\n"});
    EXPECT_FALSE(back.abnormal);
    EXPECT_EQ(back.body, "输入电压正常\n电池电压正常");
    EXPECT_TRUE(NoticeOf({"12-13-2026 02:30:05  输入电压正常", "12-13-2026 02:30:05  温度异常"}).abnormal);
    // The host shutdown policy's own lines are warnings too.
    EXPECT_TRUE(NoticeOf({"12-13-2026 02:30:05  电池供电且电池电压异常，执行主机关机命令"}).abnormal);
}

// A room's one icon shows the worst of its UPSes; its tooltip a line a UPS; its notices name
// the UPS of each line, and a normal line of one UPS never passes for the room's all-clear when
// another's line in the same burst is an alarm.
TEST(Tray, ARoomShowsItsWorstUpsAndNamesEachLine)
{
    const QColor grey(160, 160, 160), green(0, 255, 0), red(255, 0, 0);
    const TrayColours fine{green, green}, onBattery{green, red}, lost{red, green}, unknown{grey, grey};
    const struct {
        std::vector<TrayColours> each;
        TrayColours room;
    } cases[] = {
        {{fine, fine}, fine},
        {{fine, onBattery}, {green, red}},
        {{lost, fine, onBattery}, {red, red}},
        {{fine, unknown}, {grey, grey}},
        {{unknown, onBattery}, {grey, red}},
        {{}, {grey, grey}},
    };
    for (const auto& c : cases) {
        const TrayColours room = RoomColoursOf(c.each);
        EXPECT_EQ(room.comm, c.room.comm) << c.each.size();
        EXPECT_EQ(room.supply, c.room.supply) << c.each.size();
    }

    const QString tip = RoomTrayTooltip({{"left", {true, true}, Status(true, true, false)},
                                         {"right", {true, true}, Status(false, false, false)},
                                         {"spare", {false, false}, Status(false, false, false)}});
    EXPECT_EQ(tip, QStringLiteral("Kestrin: 3台UPS\nleft: 通讯正常，交流输入正常\nright: 通讯异常，交流输入异常\n"
                                  "spare: 正在读取UPS状态"));

    const Notice n = NoticeOf({"12-13-2026 02:30:05  输入电压正常", "12-13-2026 02:30:05  温度异常"}, {"left", "right"});
    EXPECT_TRUE(n.abnormal);
    EXPECT_EQ(n.body, "[left] 输入电压正常\n[right] 温度异常");
    EXPECT_FALSE(NoticeOf({"12-13-2026 02:30:05  输入电压正常"}, {"left"}).abnormal) << "the name is not the message";
}

}  // namespace
}  // namespace kestrin::tray

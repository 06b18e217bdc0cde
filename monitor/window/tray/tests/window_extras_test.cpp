// The window's status bar tells what the host shutdown policy will do and when, on a running
// monitor reading the simulator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>

#include "core/monitor_driver.h"
#include "policy_attach.h"
#include "scenario.h"
#include "simulator_line.h"
#include "window_extras.h"
#include "sources/serial/serial_port_source.h"

namespace kestrin::tray {
namespace {

// Pumps the event loop in 20 ms slices so the driver's timers and the serial line's signals run on
// this thread. It tests `done` before the deadline, so a condition that already holds returns true
// even when `ms` is zero.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(WindowExtras, StatusBarShowsTheHostShutdownToCome)
{
    // Mains fails, then the battery goes low, so the policy sees battery power and an abnormal
    // battery voltage and schedules the host shutdown.
    auto scenario = std::get<upssim::Scenario>(upssim::ParseScenario("0.5 mains fail\n0.5 battery low\n"));
    upssim::SimulatorLine line(scenario);
    QString error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
    MonitorDriver driver(std::make_unique<SerialPortSource>(line.DevicePath()), 100, 100);
    policy::PolicySettings settings;
    // A command must be set and the grace fixed at 600 s, because the test reads the announced
    // time back as about 600 s ahead.
    settings.command = {"/bin/true"};
    settings.grace = policy::Seconds(600);
    // Parented to the driver, which owns it. It must exist before AttachWindowExtras, which looks
    // it up through the driver and adds the label only when it finds one.
    new policy::HostShutdownAttachment(driver.Core(), settings, {}, &driver);
    QMainWindow window;
    AttachWindowExtras(window, driver);
    auto* label = window.statusBar()->findChild<QLabel*>("HostShutdownStatus");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().isEmpty()) << "nothing to tell while the UPS is fine";
    driver.Start();
    ASSERT_TRUE(WaitUntil([&] { return !label->text().isEmpty(); }, 5000));
    const QRegularExpression pending(QStringLiteral("^主机将于(\\d\\d:\\d\\d:\\d\\d)关机：电池供电且电池电压异常$"));
    const auto match = pending.match(label->text());
    ASSERT_TRUE(match.hasMatch()) << label->text().toStdString();
    // secsTo turns negative when the shown time falls past midnight. Adding a day and taking the
    // remainder gives the seconds ahead: now 23:55:00 and shown 00:05:00 give -85800, plus 86400,
    // which is 600.
    const int secondsAhead = QTime::currentTime().secsTo(QTime::fromString(match.captured(1), u"HH:mm:ss"));
    EXPECT_NEAR((secondsAhead + 86400) % 86400, 600, 3);
    driver.Stop();
}

TEST(WindowExtras, StatusBarSaysWhenNoCommandIsConfigured)
{
    upssim::SimulatorLine line({});
    QString error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
    MonitorDriver driver(std::make_unique<SerialPortSource>(line.DevicePath()), 100, 100);
    // Default settings hold no command, so the label states this at once, without starting the
    // driver.
    new policy::HostShutdownAttachment(driver.Core(), {}, {}, &driver);
    QMainWindow window;
    AttachWindowExtras(window, driver);
    auto* label = window.statusBar()->findChild<QLabel*>("HostShutdownStatus");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "未配置主机关机命令");
}

}  // namespace
}  // namespace kestrin::tray

/*
 * Runs the window and the kestrin program against the UPS simulator instead of a set frame. The
 * first test puts a LiveWindow on a SimulatorLine's pseudo-terminal and drives shutdown and
 * power-on through the form's controls. It polls until the simulator's state reaches the core,
 * then checks indicators and log. The other two tests start the built program from
 * KESTRIN_BUILD_DIR with --simulate. One checks the four tab screenshots it writes; the other
 * checks the replies its headless mode prints on stderr to shutdown commands read from stdin.
 */
#include "live_window.h"

#include "simulator_line.h"
#include "window/indicator_box.h"

#include <QDir>
#include <functional>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

namespace kestrin {
namespace {

using test::LiveWindow;

// The window on the UPS simulator: the operator shuts the UPS down and switches it on again,
// and sees both in the indicators and the log.
TEST(WindowOnSimulator, ShutdownAndPowerOnShowInIndicatorsAndLog)
{
    upssim::SimulatorLine line{upssim::Scenario{}};
    QString error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
    LiveWindow window(line.DevicePath());
    // Polls until the condition holds (the simulator answers on its own schedule), then
    // refreshes the window once, as the refresh timer would.
    auto pollUntil = [&](const std::function<bool()>& done) {
        // At most 10 polls, each waiting up to 500 ms. The refresh below runs whether or not the
        // condition was met, and the final check decides the result.
        for (int i = 0; i < 10 && !done(); ++i) {
            window.Core().Poll();
            // A miss is not a failure here: the loop polls again.
            (void)QTest::qWaitFor(done, 500);
        }
        window.Core().Refresh();
        return done();
    };
    auto upsOff = [&] { return quorvel::FromBool16(window.Core().Status().UpsOff); };
    auto supplyMode = [&] {
        return static_cast<IndicatorBox*>(window.form->Control(QStringLiteral("Picture9")))->background();
    };
    auto log = [&] {
        return window.form->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
    };

    ASSERT_TRUE(pollUntil([&] { return quorvel::FromBool16(window.Core().Status().Status.CommOk); }));
    EXPECT_EQ(supplyMode(), QColor(0, 255, 0));

    // Option1 and FlatBttn4 are the same steps as the room test's shutdown. Here the simulator
    // must switch off.
    static_cast<QRadioButton*>(window.form->Control(QStringLiteral("Option1")))->click();
    QTest::mouseClick(window.form->Control(QStringLiteral("FlatBttn4")), Qt::LeftButton);
    ASSERT_TRUE(pollUntil(upsOff));
    EXPECT_TRUE(line.Simulator().IsOff());
    EXPECT_EQ(supplyMode(), QColor(255, 0, 0));
    EXPECT_TRUE(log().contains(QStringLiteral("  UPS已关机"))) << log().toStdString();

    // FlatBttn3 brings the UPS back, and the simulator must report itself on again.
    QTest::mouseClick(window.form->Control(QStringLiteral("FlatBttn3")), Qt::LeftButton);
    ASSERT_TRUE(pollUntil([&] { return !upsOff(); }));
    EXPECT_FALSE(line.Simulator().IsOff());
    EXPECT_EQ(supplyMode(), QColor(0, 255, 0));
    EXPECT_TRUE(log().endsWith(QStringLiteral("  逆变状态"))) << log().toStdString();
}

QString Kestrin()
{
    // qEnvironmentVariable returns an empty string when the variable is unset, which leaves the
    // relative path "/monitor/kestrin".
    return qEnvironmentVariable("KESTRIN_BUILD_DIR") + QStringLiteral("/monitor/kestrin");
}

TEST(KestrinProgram, ScreenshotCommandRendersTheFourTabs)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(Kestrin(), {QStringLiteral("--simulate"), QStringLiteral("--screenshot"), QStringLiteral("2"),
                        QStringLiteral("--screenshot-dir"), dir.path(), QStringLiteral("--poll-ms"),
                        QStringLiteral("100"), QStringLiteral("--refresh-ms"), QStringLiteral("300")});
    // The 20 s wait covers two screenshot rounds with a 100 ms poll and a 300 ms refresh.
    ASSERT_TRUE(p.waitForFinished(20000)) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::vector<QImage> tabs;
    // Each of the four images must load, be at least 518 pixels wide, and differ from every
    // earlier one. Two equal images mean one tab was captured twice.
    for (int i = 1; i <= 4; ++i) {
        const QImage img(QDir(dir.path()).filePath(QStringLiteral("kestrin-tab%1.png").arg(i)));
        ASSERT_FALSE(img.isNull()) << "tab " << i;
        EXPECT_GE(img.width(), 518);
        for (const QImage& other : tabs)
            EXPECT_NE(img, other) << "tab " << i << " shows another tab";
        tabs.push_back(img);
    }
}

TEST(KestrinProgram, HeadlessShutdownCommandsTellTheSchedule)
{
    QProcess p;
    p.start(Kestrin(), {QStringLiteral("--headless"), QStringLiteral("--simulate"),
                        QStringLiteral("--poll-ms"), QStringLiteral("100")});
    ASSERT_TRUE(p.waitForStarted());
    // Hour 25 and "abc" must both get the format error. The relative time must get a schedule
    // reply, and cancel the reply that none is set. quit ends the process so waitForFinished can
    // return.
    p.write("shutdown at 25:00:00\nshutdown after 01:00:00\nshutdown cancel\nshutdown at abc\nquit\n");
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QStringList lines = err.split(u'\n');
    QStringList replies;
    // Lines naming the simulation and empty lines are dropped, so exactly one reply per command
    // remains, in input order.
    for (const QString& l : lines)
        if (!l.contains(QStringLiteral("simulated")) && !l.isEmpty())
            replies << l;
    ASSERT_EQ(replies.size(), 4) << err.toStdString();
    EXPECT_TRUE(replies[0].endsWith(QStringLiteral("你所输入的不是时间格式,请重试!")));
    EXPECT_TRUE(replies[1].contains(QStringLiteral("定时关机 "))) << replies[1].toStdString();
    EXPECT_TRUE(replies[2].endsWith(QStringLiteral("未设定定时关机")));
    EXPECT_TRUE(replies[3].endsWith(QStringLiteral("你所输入的不是时间格式,请重试!")));
}

} // namespace
} // namespace kestrin

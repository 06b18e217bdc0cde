/*
 * Drives the real window over a pseudo-terminal UPS and checks the bytes each poll writes after
 * operator actions. Every poll starts with 0x75, the only byte a poll writes when nothing is
 * requested. FlatBttn2 adds 0x45, FlatBttn3 adds 0x35, and a shutdown adds 0x55. Pending requests
 * go out as 0x45, 0x55, 0x35 whatever order they were clicked in. Scheduled times are reached by
 * setting the fixture's fixed clock and ticking Timer3 by hand, 15 seconds a step; the last two
 * tests use a port that cannot open.
 */
#include "live_window.h"

#include "commands/clock_entry.h"
#include "tests/frame_builder.h"
#include "window/flat_button.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QApplication>
#include <QTimer>

namespace kestrin {
namespace {

using test::At;
using test::LiveWindow;
using test::PtyUps;
using kestrin::testing::MakeFrame;

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ups.Ok());
        // The fixture's UPS answers with a frame set only at byte 34. The first poll decodes it,
        // and clearing received keeps that poll's bytes out of every test.
        ups.frame = MakeFrame({{34, 0x01}});
        window = std::make_unique<LiveWindow>(ups.Path());
        window->PollAndRefresh(&ups);
        ups.received.clear();
    }

    void Click(const char* name)
    {
        QTest::mouseClick(window->form->Control(QString::fromLatin1(name)), Qt::LeftButton);
    }
    void Select(const char* option)
    {
        static_cast<QRadioButton*>(window->form->Control(QString::fromLatin1(option)))->click();
    }
    void Enter(const char* text)
    {
        auto* box = static_cast<QLineEdit*>(window->form->Control(QStringLiteral("Text24")));
        box->setText(QString::fromUtf8(text));
    }
    // The bytes the next poll writes, after the status query has had its answer.
    std::vector<uint8_t> NextPoll()
    {
        ups.received.clear();
        window->PollAndRefresh(&ups);
        // An empty frame means the UPS does not answer, so PollAndRefresh waited for nothing. Wait
        // for the written bytes instead, then 100 ms more so the rest of them arrive.
        if (ups.frame.empty()) {
            // Nothing to wait for but the bytes themselves.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ups.received.empty(); }, 2000));
            QTest::qWait(100);
        }
        return ups.received;
    }
    // The line under the options, checked to fit its place: a clipped time would mislead.
    QString ScheduleNotice() const
    {
        auto* label = static_cast<QLabel*>(window->form->Control(QStringLiteral("ScheduleNotice")));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();
        return label->text();
    }

    PtyUps ups;
    std::unique_ptr<LiveWindow> window;
};

TEST_F(CommandsTest, AllRequestsGoOutInTheirOrderAfterTheQuery)
{
    Click("FlatBttn3");
    Click("FlatBttn2");
    Click("FlatBttn2"); // twice between two polls: one byte
    Select("Option1");
    Click("FlatBttn4");
    EXPECT_FALSE(window->form->Timer3().isActive()) << "shutdown now arms nothing";
    // Power-on was clicked first, yet the bytes come out as silence, shutdown, power-on after the
    // query.
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75, 0x45, 0x55, 0x35}));
    // Sent requests are cleared, so the next poll writes the query alone.
    EXPECT_FALSE(window->Core().SilenceRequest());
    EXPECT_FALSE(window->Core().ShutdownRequest());
    EXPECT_FALSE(window->Core().PowerOnRequest());
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
}

TEST_F(CommandsTest, CloseButtonEndsWithoutSendingOrLogging)
{
    auto* log = window->form->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    const QString logBefore = log->toPlainText();
    window->form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->form.get()));
    Click("FlatBttn2");
    Click("FlatBttn3");
    // The program's own event loop, which closing the only window must end.
    QTimer::singleShot(0, [this] { Click("FlatBttn1"); });
    // If closing does not end exec within 5 s, giveUp ends it with 1, so a hang fails the test
    // instead of blocking it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QApplication::exit(1); });
    giveUp.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << "the window closed but the program went on";
    EXPECT_FALSE(window->form->isVisible());
    // Gives any late write time to reach the pseudo-terminal before checking that nothing was
    // sent.
    QTest::qWait(100);
    EXPECT_TRUE(ups.received.empty()) << "pending requests are not sent on the way out";
    EXPECT_EQ(log->toPlainText(), logBefore);
}

TEST_F(CommandsTest, RejectedEntryShowsTheBoxAndArmsNothing)
{
    // An hour out of range and text that is no time at all are rejected the same way.
    for (const char* entry : {"25:00:00", "abc"}) {
        SCOPED_TRACE(entry);
        Select("Option2");
        Enter(entry);
        Click("FlatBttn4");
        QMessageBox* box = window->form->WrongEntryBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Wrong"));
        EXPECT_EQ(box->text(), kWrongEntryMessage);
        EXPECT_FALSE(window->form->Timer3().isActive());
        box->close();
        // A tick 15 s later writes only the query, showing that the rejected entry armed no
        // shutdown.
        window->clock.Advance(15);
        window->form->Timer3().Tick();
        EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
    }
}

// After 02:00:00 confirmed at 23:00:00 fires at 01:00:00; it keeps asking until the UPS is seen
// off, and a power-on after that stays on even when the UPS has stopped answering.
TEST_F(CommandsTest, DelayedShutdownFiresOnceAcrossMidnightAndPowerOnStaysOn)
{
    window->clock.Set(At(12, "23:00:00"));
    Select("Option3");
    Enter("02:00:00");
    Click("FlatBttn4");
    EXPECT_TRUE(window->form->Timer3().isActive());
    // A delay of 02:00:00 from 23:00:00 on the 12th gives 01:00:00 on the 13th, shown with its
    // date.
    EXPECT_EQ(ScheduleNotice(), QStringLiteral("定时关机 12-13 01:00:00"));

    // At 15 s before the due time, the tick still writes only the query.
    window->clock.Set(At(13, "00:59:45"));
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
    window->clock.Set(At(13, "01:00:00"));
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75, 0x55}));
    EXPECT_EQ(ScheduleNotice(), QStringLiteral("定时关机已到,发送关机命令"));
    window->clock.Advance(15);
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75, 0x55})) << "asks again while the UPS runs";

    ups.frame[38] = 0x80; // the UPS reports itself off ...
    window->PollAndRefresh(&ups);
    // Seeing the UPS off stops Timer3, so no more shutdown bytes go out.
    EXPECT_FALSE(window->form->Timer3().isActive());
    ups.frame.clear(); // ... and then stops answering
    Click("FlatBttn3");
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75, 0x35}));
    // Four more ticks without an answer send neither shutdown nor power-on again, and the notice
    // falls back to none set.
    for (int i = 0; i < 4; ++i) {
        window->clock.Advance(15);
        window->form->Timer3().Tick();
        EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
    }
    EXPECT_EQ(ScheduleNotice(), QStringLiteral("未设定定时关机"));
}

TEST_F(CommandsTest, TimedShutdownAtAClockTime)
{
    Select("Option2");
    Enter("23:00:00"); // confirmed at 22:00:00
    Click("FlatBttn4");
    // A shutdown at a clock time waits until that time, then goes out with the tick that reaches
    // it.
    window->clock.Set(At(12, "22:59:45"));
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
    window->clock.Set(At(12, "23:00:00"));
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75, 0x55}));
    // The operator picking another option takes the decision back.
    Select("Option3");
    window->clock.Advance(15);
    window->form->Timer3().Tick();
    EXPECT_EQ(NextPoll(), (std::vector<uint8_t>{0x75}));
}

TEST(WindowNotices, DroppedCommandAndClosedPortAreShownWithoutABox)
{
    // /dev/null is not a folder, so the port cannot open, and its path shows in the notice.
    LiveWindow window(QStringLiteral("/dev/null/no-such-port"));
    EXPECT_TRUE(window.form->Notice().contains(QStringLiteral("/dev/null/no-such-port")))
        << window.form->Notice().toStdString();
    QTest::mouseClick(window.form->Control(QStringLiteral("FlatBttn2")), Qt::LeftButton);
    // With the port closed, the silence request cannot be written. The notice says so, and the
    // same text is Picture2's tooltip and the window's status tip.
    window.PollAndRefresh();
    const QString notice = window.form->Notice();
    EXPECT_TRUE(notice.contains(QStringLiteral("silence"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("not sent"))) << notice.toStdString();
    EXPECT_EQ(window.form->Control(QStringLiteral("Picture2"))->toolTip(), notice);
    EXPECT_EQ(window.form->statusTip(), notice);
    EXPECT_FALSE(window.Core().SilenceRequest()) << "dropped, not kept for later";
    // No message box is created for either problem.
    EXPECT_EQ(window.form->findChild<QMessageBox*>(), nullptr);
}

TEST(WindowNotices, MissingLibraryIsNamedAndTheWindowRuns)
{
    // Both the port and the readout library are missing. Each of the four CtlLCD places gets a
    // label named with the suffix Missing, whose tooltip names the library path.
    LiveWindow window(QStringLiteral("/dev/null/no-such-port"), QStringLiteral("/nonexistent/libquorvel.so"));
    for (const char* name : {"CtlLCD1", "CtlLCD2", "CtlLCD3", "CtlLCD4"}) {
        SCOPED_TRACE(name);
        auto* missing = window.form->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Missing"));
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->toolTip().contains(QStringLiteral("/nonexistent/libquorvel.so")))
            << missing->toolTip().toStdString();
    }
    // A refresh still fills the text fields, so Text2 shows 220 with neither port nor library.
    window.PollAndRefresh();
    EXPECT_EQ(window.Text("Text2"), QStringLiteral("220"));
}

} // namespace
} // namespace kestrin

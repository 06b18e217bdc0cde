/*
 * Checks the view of a room that watches several UPSes. RoomRowTest runs UpsReadings from Fine()
 * through RoomRowOf, RoomStateText, PercentText and RoomTitle with no window at all. RoomTest
 * builds two complete stacks on pseudo-terminals, each with a MonitorDriver on a SerialPortSource,
 * a UpsBoard, an OperatorPanel and a Form1 whose listener is set on the core. It hands the drivers
 * and forms, a first, to one RoomWindow. Tests then call PollAll, which waits for each answer or
 * loss before refreshing, and check the overview table, the title, each form's captions and log,
 * and the bytes that reach each line.
 */
#include "commands/tests/fixed_clock.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "core/vocabulary.h"
#include "protocol/commands.h"
#include "pty_ups.h"
#include "sources/serial/serial_port_source.h"
#include "tests/frame_builder.h"
#include "window/form1.h"
#include "window/room_window.h"
#include "window/song_fonts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

using kestrin::testing::MakeFrame;

// The phase loads are 20, 55 and 31, so the row's load must show 55 %, the largest. BV 405 is the
// voltage the battery shows as 100 %.
UpsReadings Fine()
{
    UpsReadings r;
    r.commOk = r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    r.identity.name = "a";
    r.Io = {20, 55, 31};
    r.BV = 405;  // full
    return r;
}

TEST(RoomRowTest, WhatEachUpsShowsAndWhenItIsTrouble)
{
    struct Case {
        const char* what;
        void (*change)(UpsReadings&);
        bool trouble;
        const char* state;
    };
    // The lost case also clears inputOk. Its expected state text still names only the lost
    // communication, so loss of contact takes precedence over the supply state.
    const Case cases[] = {
        {"on the mains, nothing wrong", [](UpsReadings&) {}, false, "OL"},
        {"on battery", [](UpsReadings& r) { r.inputOk = false; }, true, "OB"},
        {"battery low", [](UpsReadings& r) { r.battOk = false; }, true, "OL LB ALARM · 告警 (alarm): Battery voltage abnormal!"},
        {"overheated", [](UpsReadings& r) { r.tempOk = false; }, true, "OL ALARM · 告警 (alarm): Temperature abnormal!"},
        {"lost", [](UpsReadings& r) { r.commOk = false; r.inputOk = false; }, true, "通讯中断 (communication lost)"},
    };
    for (const Case& c : cases) {
        UpsReadings r = Fine();
        c.change(r);
        const RoomRow row = RoomRowOf(r);
        EXPECT_EQ(row.name, "a") << c.what;
        EXPECT_EQ(row.trouble, c.trouble) << c.what;
        EXPECT_EQ(RoomStateText(row), c.state) << c.what;
        // The branch follows the readings after the change, so only the lost case takes the else
        // side and must leave load and charge empty.
        if (r.commOk) {
            EXPECT_EQ(PercentText(row.load), "55 %") << c.what << ": the most loaded phase";
            EXPECT_EQ(PercentText(row.charge), "100 %") << c.what;
        } else {
            // The last values before contact was lost are no reading.
            EXPECT_FALSE(row.load) << c.what;
            EXPECT_FALSE(row.charge) << c.what;
        }
    }
}

// The count before the title is the number of rows in trouble. With a second argument the title
// names that UPS in place of the room, yet it still counts trouble across every row.
TEST(RoomRowTest, TheTitleCountsTheUpsesInTroubleWhereverTheOperatorIs)
{
    UpsReadings lost = Fine();
    lost.commOk = false;
    const std::vector<RoomRow> fine{RoomRowOf(Fine()), RoomRowOf(Fine())};
    const std::vector<RoomRow> one{RoomRowOf(Fine()), RoomRowOf(lost)};
    EXPECT_EQ(RoomTitle(fine), "Kestrin - 全部UPS (All UPSes) (2)");
    EXPECT_EQ(RoomTitle(one), "⚠ 1 · Kestrin - 全部UPS (All UPSes) (2)");
    EXPECT_EQ(RoomTitle(one, "UPS a"), "⚠ 1 · Kestrin - UPS a");
}

// Two UPSes on two pseudo-terminals, each with its own real core, serial component, board,
// panel and form, as the window of a room runs them. Tests poll and refresh when they want.
class RoomTest : public ::testing::Test {
protected:
    // Inside One, driver and panel are destroyed before line, so each driver is gone before its
    // pseudo-terminal closes.
    struct One {
        test::PtyUps line;
        std::unique_ptr<MonitorDriver> driver;
        std::unique_ptr<OperatorPanel> panel;
        Form1* form = nullptr;
    };

    void SetUp() override
    {
        InstallSongSubstitutions();
        for (const char* name : {"a", "b"}) {
            auto one = std::make_unique<One>();
            ASSERT_TRUE(one->line.Ok());
            // Each UPS starts out answering a frame with byte 34 = 0x01, so a poll reads input
            // normal.
            one->line.frame = MakeFrame({{34, 0x01}});
            one->driver = std::make_unique<MonitorDriver>(std::make_unique<SerialPortSource>(one->line.Path()),
                                                          3600000, 3600000);
            MonitorCore& core = one->driver->Core();
            UpsIdentity identity;
            identity.name = name;
            UpsBoard::Make(*one->driver, identity);
            // LoggedRequests ties the panel's requests to this core and UPS name. The shutdown
            // test later expects the name in that UPS's log.
            one->panel = std::make_unique<OperatorPanel>(clock, LoggedRequests(core, name));
            WindowOptions options;
            options.upsName = QString::fromLatin1(name);
            one->form = new Form1(core, *one->panel, nullptr, options);
            // The listener is set before Start, so the form is attached to the core before the
            // driver runs.
            core.setListener(one->form->Listener());
            one->driver->Start();
            ups.push_back(std::move(one));
        }
        // Row 0 of the overview is a and row 1 is b, in the order given here.
        window = std::make_unique<RoomWindow>(std::vector<RoomUps>{{ups[0]->driver.get(), ups[0]->form},
                                                                   {ups[1]->driver.get(), ups[1]->form}});
    }
    // Both drivers stop before the window is reset. The One objects, with their pseudo-terminals,
    // go later with the fixture.
    void TearDown() override
    {
        for (auto& one : ups)
            one->driver->Stop();
        window.reset();
    }

    // One poll of every UPS, then one refresh each once the answers are in.
    void PollAll()
    {
        // PtyUps adds one to ident for each query it answers, so the next answer from a line
        // carries its current ident plus one.
        std::vector<uint8_t> expected;
        for (auto& one : ups) {
            // Each round clears the bytes a line has seen, so tests compare only what this round
            // sent.
            one->line.received.clear();
            expected.push_back(static_cast<uint8_t>(one->line.ident + 1));
            one->driver->Core().Poll();
        }
        for (size_t i = 0; i < ups.size(); ++i) {
            One* one = ups[i].get();
            MonitorCore& core = one->driver->Core();
            // A frame whose tail byte is 0x0D is expected to decode, so the wait is for its new
            // Ident. Any other tail, or an empty frame, can only end in lost communication, so
            // that is what the wait looks for. The wait does not end on the Ident for such a
            // frame.
            if (one->line.frame.size() > 1 && one->line.frame[48] == 0x0D) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return core.Frame().Ident == expected[i]; }, 5000));
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !quorvel::FromBool16(core.Status().Status.CommOk); }, 5000));
            }
            // Refresh runs only after the wait, so what the window shows comes from this round's
            // answer or loss.
            core.Refresh();
        }
    }
    // Overview columns as used here: 0 carries the colour mark, 1 the name, 2 the state, 3 the
    // load and 4 the battery. The item must exist.
    QString Cell(int row, int column) const { return window->Overview()->item(row, column)->text(); }
    QColor Mark(int row) const { return window->Overview()->item(row, 0)->foreground().color(); }
    QString Caption(int index, const char* name) const
    {
        return static_cast<QLabel*>(ups[static_cast<size_t>(index)]->form->Control(QString::fromLatin1(name)))->text();
    }
    QString Log(int index) const
    {
        return ups[static_cast<size_t>(index)]->form->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
    }
    // Shutdown now on the shown UPS's control tab; the box that asks comes up.
    QMessageBox* AskShutdownNow(int index)
    {
        Form1* form = ups[static_cast<size_t>(index)]->form;
        static_cast<QRadioButton*>(form->Control(QStringLiteral("Option1")))->click();
        QTest::mouseClick(form->Control(QStringLiteral("FlatBttn4")), Qt::LeftButton);
        return form->ConfirmBox();
    }

    // clock is declared before ups, so it outlives the panels that were built with it.
    test::FixedClock clock{test::At(12, "22:00:00")};
    std::vector<std::unique_ptr<One>> ups;
    std::unique_ptr<RoomWindow> window;
};

TEST_F(RoomTest, TheOverviewShowsEachUpsAndALostOneIsRed)
{
    // Every answer from b now fails on its tail, so PollAll waits for b's loss and not for an
    // Ident.
    ups[1]->line.frame[48] = 0x0A;  // b's answers are never whole
    PollAll();
    ASSERT_EQ(window->Overview()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("a"));
    EXPECT_EQ(Cell(0, 2), QString::fromStdString(StatusText(*UpsBoard::Of(*ups[0]->driver).Current())));
    EXPECT_TRUE(Cell(0, 2).startsWith(QStringLiteral("OL")));
    EXPECT_FALSE(Cell(0, 3).isEmpty()) << "a's load";
    EXPECT_FALSE(Cell(0, 4).isEmpty()) << "a's battery";
    EXPECT_NE(Mark(0), QColor(255, 0, 0));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("b"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("通讯中断 (communication lost)"));
    EXPECT_TRUE(Cell(1, 3).isEmpty() && Cell(1, 4).isEmpty()) << "nothing measured is shown for b";
    EXPECT_EQ(Mark(1), QColor(255, 0, 0));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("⚠ 1 · "))) << window->windowTitle().toStdString();

    // b answers again: its row turns, the title clears.
    ups[1]->line.frame[48] = 0x0D;
    PollAll();
    EXPECT_TRUE(Cell(1, 2).startsWith(QStringLiteral("OL")));
    EXPECT_NE(Mark(1), QColor(255, 0, 0));
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("⚠"))) << window->windowTitle().toStdString();
}

TEST_F(RoomTest, OnlyTheChosenUpsTabsFollowItsReadings)
{
    // Captured before any poll, so it is the caption shown before any reading.
    const QString before = Caption(0, "Label8");
    ASSERT_NE(before, QStringLiteral("交流输入正常"));
    PollAll();
    // -1 means the overview is shown and no UPS is chosen.
    EXPECT_EQ(window->Shown(), -1);
    EXPECT_EQ(Caption(0, "Label8"), before) << "a is hidden behind the overview: its tabs stay as they were";
    window->Overview()->setFocus();
    // Clicking the state cell of row 0 chooses a. Focus is set first so the view takes the click.
    QTest::mouseClick(window->Overview()->viewport(), Qt::LeftButton, {},
                      window->Overview()->visualItemRect(window->Overview()->item(0, 2)).center());
    ASSERT_EQ(window->Shown(), 0);
    EXPECT_EQ(Caption(0, "Label8"), QStringLiteral("交流输入正常")) << "drilling in shows a's readings at once";
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("UPS a")));

    // Only a is live now.
    ups[0]->line.frame = MakeFrame({});
    ups[1]->line.frame = MakeFrame({});
    PollAll();
    EXPECT_EQ(Caption(0, "Label8"), QStringLiteral("交流输入异常"));
    EXPECT_EQ(Caption(1, "Label8"), before);

    window->ShowOverview();
    // Showing b afterwards brings its tabs up to the readings it already had.
    window->ShowUps(1);
    EXPECT_EQ(Caption(1, "Label8"), QStringLiteral("交流输入异常"));
    // The log of each UPS is kept whether shown or not.
    EXPECT_TRUE(Log(1).contains(QStringLiteral("输入电压异常"))) << Log(1).toStdString();
}

TEST_F(RoomTest, AShutdownOnBReachesBsLineOnlyAndSaysSo)
{
    PollAll();
    window->ShowUps(1);
    QMessageBox* box = AskShutdownNow(1);
    ASSERT_NE(box, nullptr) << "one UPS of several asks first";
    EXPECT_TRUE(box->text().contains(QStringLiteral("UPS b"))) << box->text().toStdString();
    // The request has to wait for Yes, so nothing is set on b's core while the box is open.
    EXPECT_FALSE(ups[1]->driver->Core().ShutdownRequest()) << "nothing before the operator says yes";

    // No: nothing goes anywhere.
    box->button(QMessageBox::No)->click();
    // With No, a full round must carry nothing to either line but the 0x75 query.
    PollAll();
    EXPECT_EQ(ups[0]->line.received, (std::vector<uint8_t>{0x75}));
    EXPECT_EQ(ups[1]->line.received, (std::vector<uint8_t>{0x75}));

    box = AskShutdownNow(1);
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
    PollAll();
    // After Yes, the command can land after the round's query. The wait covers the second byte,
    // and the extra 100 ms lets any further byte show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ups[1]->line.received.size() >= 2; }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(ups[1]->line.received,
              (std::vector<uint8_t>{0x75, static_cast<uint8_t>(Command::Shutdown)}));
    EXPECT_EQ(ups[0]->line.received, (std::vector<uint8_t>{0x75})) << "nothing but the query reaches a";
    EXPECT_TRUE(Log(1).contains(QStringLiteral("shutdown requested (UPS b)"))) << Log(1).toStdString();
    EXPECT_FALSE(Log(0).contains(QStringLiteral("requested")));
}

}  // namespace
}  // namespace kestrin

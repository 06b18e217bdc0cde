/*
 * Drives a LiveWindow against a PtyUps pseudo-terminal and checks what one poll and refresh puts
 * on the form's readouts, text boxes, bars, indicator boxes, captions and log. Each test sets
 * ups.frame with MakeFrame from byte offsets and values, then calls PollAndRefresh with the ups,
 * or polls the core directly when a test needs to see the form before a refresh. The fixture looks
 * controls up by object name.
 */
#include "live_window.h"

#include "tests/frame_builder.h"
#include "window/indicator_box.h"
#include "window/proc_bar.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace kestrin {
namespace {

using test::LiveWindow;
using test::PtyUps;
using kestrin::testing::MakeFrame;

// SetUp asserts that the pseudo-terminal opened before the window is built on its path, so a
// failed open stops the test before any window exists.
class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ups.Ok());
        window = std::make_unique<LiveWindow>(ups.Path());
    }

    // The static_cast does not check the type, so each name passed here must belong to a ProcBar;
    // Indicator and Caption have the same rule for IndicatorBox and QLabel.
    int Bar(const char* name) const
    {
        return static_cast<ProcBar*>(window->form->Control(QString::fromLatin1(name)))->level();
    }
    QColor Indicator(const char* name) const
    {
        return static_cast<IndicatorBox*>(window->form->Control(QString::fromLatin1(name)))->background();
    }
    QString Caption(const char* name) const
    {
        return static_cast<QLabel*>(window->form->Control(QString::fromLatin1(name)))->text();
    }
    // An empty optional never equals a float, so a readout that is missing fails every EXPECT_EQ
    // against a number instead of reading as zero.
    std::optional<float> Readout(const char* name) const
    {
        return window->form->Readouts()->Value(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the window goes before the pseudo-terminal it
    // reads from.
    PtyUps ups;
    std::unique_ptr<LiveWindow> window;
};

TEST_F(RefreshTest, BeforeAnyFrameEveryReadingIsZeroButTheConstants)
{
    // ups.frame is still empty, and PtyUps only answers when the frame has more than one byte.
    window->PollAndRefresh(); // the UPS does not answer
    ASSERT_TRUE(window->form->Notice().isEmpty()) << window->form->Notice().toStdString();
    for (const char* lcd : {"CtlLCD1", "CtlLCD2", "CtlLCD3", "CtlLCD4"})
        EXPECT_EQ(Readout(lcd), 0.0f) << lcd;
    // These five boxes show fixed values even with no frame; every other box from Text2 to Text23
    // must read "0".
    const std::map<std::string, QString> constants = {
        {"Text2", "220"}, {"Text4", "360"}, {"Text15", "32"}, {"Text16", "35"}, {"Text17", "33"}};
    for (int i = 2; i <= 23; ++i) {
        const std::string name = "Text" + std::to_string(i);
        const auto c = constants.find(name);
        EXPECT_EQ(window->Text(name.c_str()), c == constants.end() ? QStringLiteral("0") : c->second)
            << name;
    }
    EXPECT_EQ(Bar("ProcBar1"), 0);
    EXPECT_EQ(Bar("ProcBar2"), 0);
    // Picture2 is the communication indicator, which turns red when no answer came.
    EXPECT_EQ(Indicator("Picture2"), QColor(255, 0, 0));
    const QString log = window->form->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("  通讯异常"))) << log.toStdString();
    EXPECT_EQ(log.count(u'\n'), 6) << "seven lines on the first refresh";
}

// Frame bytes pair low then high, so bytes 4 and 5 (0x00, 0x04) give 0x0400 = 1024, and bytes 2
// and 3 (0xD0, 0x02) give 0x02D0 = 720. Byte 34 = 0x01 is the input-normal flag that the
// abnormal-input test clears.
TEST_F(RefreshTest, ValidFrameReachesEveryDisplay)
{
    // Input phase A raw 1024 -> 350 V, output A raw 1024 -> 250 V, input frequency 50 Hz,
    // battery raw 720 -> 360 V, charge rate raw 512 -> 50, 100 Ah, 30 kVA, input normal.
    ups.frame = MakeFrame({{2, 0xD0}, {3, 0x02}, {4, 0x00}, {5, 0x04}, {6, 0x00}, {7, 0x04},
                           {12, 0x00}, {13, 0x02}, {32, 0x20}, {33, 0x4E}, {34, 0x01},
                           {45, 100}, {46, 30}});
    window->PollAndRefresh(&ups);

    EXPECT_EQ(Readout("CtlLCD1"), 350.0f);
    EXPECT_EQ(Readout("CtlLCD2"), 250.0f);
    EXPECT_EQ(Readout("CtlLCD3"), 50.0f);
    EXPECT_EQ(Readout("CtlLCD4"), 50.0f);
    EXPECT_EQ(window->Text("Text6"), QStringLiteral("350"));
    EXPECT_EQ(window->Text("Text9"), QStringLiteral("250"));
    EXPECT_EQ(window->Text("Text3"), QStringLiteral("100"));
    EXPECT_EQ(window->Text("Text5"), QStringLiteral("30"));
    for (const char* fo : {"Text21", "Text22", "Text23"})
        EXPECT_EQ(window->Text(fo), QStringLiteral("50")) << fo;
    EXPECT_EQ(Bar("ProcBar1"), 50);
    // The battery bar is BV as a share of 405 V: 720 / 2 = 360, and 360 / 405 = 0.889, which
    // rounds to 89.
    EXPECT_EQ(Bar("ProcBar2"), 89) << "360 V is 88.9 % of 405 V";
    for (const char* box : {"Picture2", "Picture3", "Picture5", "Picture7", "Picture9", "Picture11"})
        EXPECT_EQ(Indicator(box), QColor(0, 255, 0)) << box;
    EXPECT_EQ(Caption("Label7"), QStringLiteral("与UPS通讯正常"));
    EXPECT_EQ(Caption("Label59"), QStringLiteral("通讯正常"));
}

// Core().Poll() without a refresh. The wait ends when the core has decoded the answer that PtyUps
// stamped with ident 1.
TEST_F(RefreshTest, IndicatorsFollowEachReceivedFrameBeforeTheRefresh)
{
    ups.frame = MakeFrame({{34, 0x01}, {37, 0x04}});
    window->Core().Poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Core().Frame().Ident == 1; }, 5000));
    EXPECT_EQ(Indicator("Picture2"), QColor(0, 255, 0));
    EXPECT_EQ(Indicator("Picture3"), QColor(0, 255, 0));
    EXPECT_EQ(Caption("Label8"), QStringLiteral("交流输入正常"));
    EXPECT_EQ(Indicator("Picture9"), QColor(255, 0, 0)) << "bypass";
    EXPECT_EQ(Caption("Label11"), QStringLiteral("旁路供电模式"));
    EXPECT_EQ(Indicator("Picture11"), QColor(0, 255, 0));

    // Byte 48 is the frame's tail. Any value other than the one MakeFrame writes makes the frame
    // fail.
    ups.frame[48] = 0x0A; // a bad tail turns only the communication indicator red
    window->Core().Poll();
    // The core holds no new Ident for a bad frame, so the test waits on CommOk turning false
    // instead.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !quorvel::FromBool16(window->Core().Status().Status.CommOk); }, 5000));
    EXPECT_EQ(Indicator("Picture2"), QColor(255, 0, 0));
    EXPECT_EQ(Indicator("Picture3"), QColor(0, 255, 0));
    EXPECT_TRUE(window->form->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText().isEmpty())
        << "the log waits for the refresh";
}

TEST_F(RefreshTest, BatteryBarRoundsToTheNearestPercent)
{
    struct Case {
        uint8_t lo, hi; // raw battery count; BV is half of it
        int level;
    };
    // Worked cases: 0x032A = 810 gives BV 405, which is 100 %. 0x0352 = 850 gives BV 425, and 425
    // / 405 = 104.9 rounds to 105, so the bar is not clamped at 100.
    const Case cases[] = {{0xD0, 0x02, 89}, {0x2A, 0x03, 100}, {0x00, 0x00, 0}, {0x52, 0x03, 105}};
    for (const Case& c : cases) {
        // Failures inside the loop are labelled with the expected level, to tell the four cases
        // apart.
        SCOPED_TRACE(c.level);
        ups.frame = MakeFrame({{2, c.lo}, {3, c.hi}, {34, 0x01}});
        window->PollAndRefresh(&ups);
        EXPECT_EQ(Bar("ProcBar2"), c.level);
    }
}

TEST_F(RefreshTest, AbnormalInputZeroesTheInputFrequencyFromTheNextRefresh)
{
    ups.frame = MakeFrame({{32, 0x20}, {33, 0x4E}, {34, 0x01}});
    window->PollAndRefresh(&ups);
    ASSERT_EQ(Readout("CtlLCD3"), 50.0f);

    // The frequency bytes stay as they were. Only the input-normal flag is cleared, so any zero
    // comes from the abnormal input and not from the reading.
    ups.frame[34] = 0x00;
    window->PollAndRefresh(&ups);
    EXPECT_EQ(Readout("CtlLCD3"), 0.0f);
    for (const char* fi : {"Text12", "Text13", "Text14"})
        EXPECT_EQ(window->Text(fi), QStringLiteral("0")) << fi;
    EXPECT_EQ(Readout("CtlLCD4"), 50.0f) << "output frequency is not touched";
    EXPECT_EQ(Indicator("Picture3"), QColor(255, 0, 0));
    EXPECT_EQ(Caption("Label8"), QStringLiteral("交流输入异常"));
}

TEST_F(RefreshTest, ReadoutsShowTheirValueAsDigits)
{
    // The control draws its digits itself; a readout that never got Value would stay at 000.0.
    QWidget* place = window->form->Control(QStringLiteral("CtlLCD1"));
    // The form must be shown so that grab() renders the readout's own drawing and not a blank
    // widget.
    window->form->show();
    const QImage zero = place->grab().toImage();
    ups.frame = MakeFrame({{4, 0x00}, {5, 0x04}, {34, 0x01}});
    window->PollAndRefresh(&ups);
    const QImage shown = place->grab().toImage();
    EXPECT_NE(zero, shown);
}

// The window hands a readout a value only when it differs from the last one it handed over;
// the digits on screen must still follow every change, also back to a value shown before.
TEST_F(RefreshTest, ReadoutDigitsFollowEveryChangeAndReturn)
{
    QWidget* place = window->form->Control(QStringLiteral("CtlLCD1"));
    window->form->show();
    const std::vector<uint8_t> at350 = MakeFrame({{4, 0x00}, {5, 0x04}, {34, 0x01}});
    const std::vector<uint8_t> at175 = MakeFrame({{4, 0x00}, {5, 0x02}, {34, 0x01}});

    ups.frame = at350;
    window->PollAndRefresh(&ups);
    const QImage first = place->grab().toImage();
    // A second poll with the same frame hands the readout no new value, so the image must stay as
    // it was.
    window->PollAndRefresh(&ups);
    EXPECT_EQ(place->grab().toImage(), first) << "an unchanged reading";
    EXPECT_EQ(Readout("CtlLCD1"), 350.0f);

    ups.frame = at175;
    window->PollAndRefresh(&ups);
    EXPECT_EQ(Readout("CtlLCD1"), 175.0f);
    EXPECT_NE(place->grab().toImage(), first);

    // Returning to 350 after 175 checks that the window compares against the last value it handed
    // over (175) and not the first, or this change would be skipped.
    ups.frame = at350;
    window->PollAndRefresh(&ups);
    EXPECT_EQ(Readout("CtlLCD1"), 350.0f);
    EXPECT_EQ(place->grab().toImage(), first) << "back to the value shown first";
}

} // namespace
} // namespace kestrin

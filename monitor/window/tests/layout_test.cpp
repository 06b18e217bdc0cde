/*
 * Checks the built window against its layout table and its start-up look. It covers every
 * control's corner and size, the four tab captions, the UMing fonts, the red indicator boxes with
 * their icons, and the log box's line cap.
 */
#include "window_fixture.h"

#include "window/form_layout.h"
#include "window/indicator_box.h"
#include "window/twips.h"

#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Where a control sits, in twips, measured on the built window against its container.
QRect PlacedTwipsRect(Form1& form, const Place& p)
{
    QWidget* w = form.Control(QString::fromUtf8(p.name));
    QWidget* container = p.parent ? form.Control(QString::fromUtf8(p.parent))
                         : p.tab != Tab::None ? form.Control(QStringLiteral("SSTab1"))
                                              : form.centralWidget();
    // Both points are mapped to the top-level window and subtracted, so the offset holds whatever
    // widgets lie between the control and its container.
    return QRect(w->mapTo(container->window(), QPoint(0, 0)) -
                     container->mapTo(container->window(), QPoint(0, 0)),
                 w->size());
}

TEST_F(WindowTest, EveryControlSitsWhereTheLayoutPutsIt)
{
    // Only a shown pane has laid out its tab row, so measure the window as the operator sees it.
    form->show();
    auto* pane = form->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const Place& p : FormLayout()) {
        // A control on a tab is measured while that tab is current.
        if (p.tab != Tab::None)
            pane->setCurrentIndex(static_cast<int>(p.tab));
        SCOPED_TRACE(p.name);
        QWidget* w = form->Control(QString::fromUtf8(p.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QString::fromUtf8(p.name));
        const QRect at = PlacedTwipsRect(*form, p);
        EXPECT_EQ(at.topLeft(), TwipsRect(p.x, p.y, p.w, p.h).topLeft());
        // A width of 0 in the table leaves the size unchecked; only the corner is compared.
        if (p.w != 0) {
            EXPECT_EQ(at.size(), TwipsRect(p.x, p.y, p.w, p.h).size());
        }
        if (p.tab != Tab::None) {
            EXPECT_TRUE(pane->widget(static_cast<int>(p.tab))->isAncestorOf(w));
        }
    }
}

TEST_F(WindowTest, StartsOnTheMetersTabWithSongCaptionsAndRedIndicators)
{
    auto* pane = form->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    ASSERT_EQ(pane->count(), 4);
    const char* tabs[] = {"仪表", "数字", "框图", "控制"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pane->tabText(i), QString::fromUtf8(tabs[i]));
    EXPECT_EQ(pane->currentIndex(), 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kestrin"));
    // At 15 twips per pixel, 60 and 345 give 4 and 23.
    EXPECT_EQ(form->pos(), QPoint(4, 23)) << "opens at 60, 345 twips";

    // A Hei fallback or missing glyph boxes would show up as another family here.
    for (const char* name : {"Label1", "Label7", "Text1", "Frame5", "FlatBttn1", "Option3"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFontInfo(form->Control(QString::fromUtf8(name))->font()).family().contains(
            QStringLiteral("UMing")));
    }
    EXPECT_TRUE(QFontInfo(pane->tabBar()->font()).family().contains(QStringLiteral("UMing")));
    EXPECT_EQ(QFontInfo(form->Control(QStringLiteral("Label1"))->font()).pixelSize(), 14);

    for (const char* name : {"Picture2", "Picture3", "Picture5", "Picture7", "Picture9", "Picture11"}) {
        SCOPED_TRACE(name);
        auto* box = dynamic_cast<IndicatorBox*>(form->Control(QString::fromUtf8(name)));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->background(), QColor(255, 0, 0));
        const QImage img = box->grab().toImage();
        // A pixel near the corner shows the red background.
        EXPECT_EQ(img.pixelColor(3, 3), QColor(255, 0, 0));
        // The icon draws ink in the middle of the box.
        int ink = 0;
        // Counts the pixels that are not red in the 32 by 32 square at the centre. More than 30
        // means the icon was drawn.
        for (int y = img.height() / 2 - 16; y < img.height() / 2 + 16; ++y)
            for (int x = img.width() / 2 - 16; x < img.width() / 2 + 16; ++x)
                ink += img.pixelColor(x, y) != QColor(255, 0, 0);
        EXPECT_GT(ink, 30);
    }
}

} // namespace
} // namespace kestrin

namespace kestrin {
namespace {

TEST_F(WindowTest, LogBoxDropsTheOldestLinesPastItsCap)
{
    WindowOptions options;
    options.logLineCap = 3;
    // A separate Form1 with a three-line cap and no readouts, sharing the fixture's core and
    // panel.
    Form1 small(driver->Core(), *panel, nullptr, options);
    // Of five appended lines only 3 to 5 remain, and their CR LF endings leave no blank lines or
    // trailing newline.
    for (int i = 1; i <= 5; ++i)
        small.AppendLogLine(QStringLiteral("12-12-2026 10:00:0%1  line %1\r\n").arg(i));
    EXPECT_EQ(small.findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText(),
              QStringLiteral("12-12-2026 10:00:03  line 3\n12-12-2026 10:00:04  line 4\n"
                             "12-12-2026 10:00:05  line 5"));
}

} // namespace
} // namespace kestrin

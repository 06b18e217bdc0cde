/*
 * Tests the drawing elements placed on a parent widget. Positions are given in twips and read back
 * through whole pixels, and each element's Describe JSON is checked. Rendered pixels are checked
 * through grab(). The test also covers image arrays indexed by number, scroll-bar change
 * callbacks, timer ticks, and a drawing surface under a user scale.
 */
#include <frame/elements/drawing_surface.h>
#include <frame/elements/image_element.h>
#include <frame/elements/label_element.h>
#include <frame/elements/line_element.h>
#include <frame/elements/scroll_bar_element.h>
#include <frame/elements/shape_element.h>
#include <frame/elements/timer_element.h>

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::frame;

namespace {

TEST(Elements, PlacedInTwipsAndReadBackInWholePixels) {
    QWidget parent;
    ShapeElement shape(&parent, QStringLiteral("Shape1"));
    // Arguments are left, top, width, height in twips: 210, 720, 105, 2025 is 14, 48, 7, 135
    // pixels.
    shape.Move(210, 720, 105, 2025);
    // 1000.7 twips is 66.71 px, which rounds to 67 px and reads back as 1005 twips.
    shape.SetHeight(1000.7f);  // a float height lands on a whole pixel
    EXPECT_EQ(shape.Height(), 1005);
    EXPECT_EQ(shape.Left(), 210);
    shape.SetFilled(true);
    shape.SetFillColor(0x000000FF);
    const QJsonObject d = shape.Describe();
    EXPECT_EQ(d[QStringLiteral("name")].toString(), QStringLiteral("Shape1"));
    EXPECT_EQ(d[QStringLiteral("top")].toInt(), 720);
    EXPECT_EQ(d[QStringLiteral("fillColor")].toString(), QStringLiteral("0x000000FF"));
    const QImage shot = parent.grab().toImage();
    // The shape spans x 14 to 20 and y 48 to 182, so (16, 60) is inside; the fill value 0x000000FF
    // paints red.
    EXPECT_EQ(shot.pixelColor(16, 60), QColor(255, 0, 0));  // inside the red column
}

TEST(Elements, ImagesLabelsAndArraysDescribeThemselves) {
    QWidget parent;
    ImageElement a(&parent, QStringLiteral("Image2"), 0), b(&parent, QStringLiteral("Image2"), 3);
    ImageArray cells;
    // Only indexes 0 and 3 are filled; an index that was never Put throws.
    cells.Put(0, &a);
    cells.Put(3, &b);
    QImage glyph(14, 23, QImage::Format_RGB888);
    glyph.fill(Qt::green);
    cells(3).SetPicture(glyph, QStringLiteral("glyph 8"));
    EXPECT_EQ(b.FullName(), QStringLiteral("Image2(3)"));
    // The 14 px wide picture gives 210 twips.
    EXPECT_EQ(b.Width(), 14 * 15);  // an unstretched image takes its picture's size
    EXPECT_EQ(b.Describe()[QStringLiteral("picture")].toString(), QStringLiteral("glyph 8"));
    try {
        (void)cells(1);
        ADD_FAILURE() << "missing element answered";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(e.number(), 340);
    }

    LabelElement label(&parent, QStringLiteral("Label1"));
    label.SetCaption(QStringLiteral("120℃"));
    label.SetForeColor(0x00FF0000);
    label.SetAlignment(LabelElement::Align::Center);
    const QJsonObject d = label.Describe();
    EXPECT_EQ(d[QStringLiteral("caption")].toString(), QStringLiteral("120℃"));
    EXPECT_EQ(d[QStringLiteral("foreColor")].toString(), QStringLiteral("0x00FF0000"));
    EXPECT_EQ(d[QStringLiteral("alignment")].toString(), QStringLiteral("center"));
}

TEST(Elements, LinesKeepTheirEndPoints) {
    QWidget parent;
    parent.resize(200, 100);
    LineElement line(&parent, QStringLiteral("Line2"));
    line.SetBorderColor(0x00FFFFFF);
    line.SetBorderWidth(2);
    // End points in twips are (32, 56) and (112, 88) in pixels, so the midpoint is (72, 72).
    line.SetX1(480);
    line.SetY1(840);
    line.SetX2(1680);
    line.SetY2(1320);
    const QJsonObject d = line.Describe();
    EXPECT_EQ(d[QStringLiteral("x1")].toInt(), 480);
    EXPECT_EQ(d[QStringLiteral("y2")].toInt(), 1320);
    // A line describes its end points and has no left.
    EXPECT_FALSE(d.contains(QStringLiteral("left")));
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixelColor(72, 72), QColor(255, 255, 255));  // midpoint of the line
}

TEST(Elements, ScrollBarsNotifyChangesAndTimersTick) {
    QWidget parent;
    ScrollBarElement bar(&parent, QStringLiteral("VScroll1"), 0);
    bar.SetRange(0, 300);
    bar.SetSteps(5, 25);
    int changes = 0;
    bar.OnChange([&] { ++changes; });
    bar.SetValue(150);
    // Setting the value it already holds raises no second change.
    bar.SetValue(150);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar.Describe()[QStringLiteral("largeChange")].toInt(), 25);

    TimerElement timer(QStringLiteral("Timer1"));
    int ticks = 0;
    timer.OnTimer([&] { ++ticks; });
    // Interval 0 leaves the timer silent while events are processed for 30 ms.
    timer.SetInterval(0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30) QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);  // interval 0 never fires
    timer.SetInterval(5);
    while (ticks < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_GE(ticks, 2);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Describe()[QStringLiteral("enabled")].toBool());
}

TEST(Elements, DrawingSurfaceKeepsItsDrawingUnderAUserScale) {
    QWidget parent;
    DrawingSurface pic(&parent, QStringLiteral("PicPlot"));
    pic.Move(360, 120, 4500, 2700);  // 300 x 180 pixels
    pic.SetBackColor(0x00000000);
    // x runs from 0 to 50 across 300 px, and y from 300 at the top to 150 at the bottom: y 225 is
    // (300-225)/150 of 180 px, which is 90.
    pic.Scale(0, 300, 50, 150);  // y grows upward
    EXPECT_EQ(pic.ToPixels(50, 150), QPointF(300, 180));
    EXPECT_EQ(pic.ToPixels(25, 225), QPointF(150, 90));
    pic.SetDrawWidth(2);
    // A horizontal red line at y 225 covers pixel row 90 across the whole width.
    pic.Line(0, 225, 50, 225, 0x000000FF);
    EXPECT_EQ(pic.Image().pixelColor(150, 90), QColor(255, 0, 0));
    pic.Move(360, 120, 4500, 2700);  // a repaint or move keeps the drawing
    EXPECT_EQ(pic.Image().pixelColor(150, 90), QColor(255, 0, 0));
    EXPECT_GT(pic.Describe()[QStringLiteral("drawnPixels")].toInt(), 0);
    // Cls erases the kept drawing, so the count of drawn pixels returns to zero.
    pic.Cls();
    EXPECT_EQ(pic.Describe()[QStringLiteral("drawnPixels")].toInt(), 0);
}

}  // namespace

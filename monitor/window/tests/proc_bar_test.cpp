/*
 * Checks the bar's fill arithmetic and its drawing. ProcBarFillRows gives the level as a
 * percentage of the rows, rounded, with levels outside 0 to 100 clamped, while level() keeps the
 * value as set.
 */
#include "window/proc_bar.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ProcBar, FillFollowsTheLevelAndClampsOnlyTheDrawing)
{
    struct Case {
        int level, rows;
    };
    // 89 percent of 120 is 106.8, which becomes 107; -5 gives 0 and 250 gives the full 120.
    const Case cases[] = {{0, 0}, {50, 60}, {89, 107}, {100, 120}, {-5, 0}, {250, 120}};
    for (const Case& c : cases)
        EXPECT_EQ(ProcBarFillRows(c.level, 120), c.rows) << "level " << c.level;

    ProcBar bar;
    bar.resize(65, 129);
    for (int level : {-5, 0, 40, 100, 250}) {
        SCOPED_TRACE(level);
        bar.setLevel(level);
        EXPECT_EQ(bar.level(), level) << "kept as set";
        const QImage img = bar.grab().toImage();
        int green = 0;
        for (int y = 0; y < img.height(); ++y)
            green += img.pixelColor(img.width() - 6, y) == QColor(0, 255, 0);
        EXPECT_EQ(green, ProcBarFillRows(level, 129 - 4));
    }
}

} // namespace
} // namespace kestrin

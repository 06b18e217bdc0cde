/*
 * Checks the scale picture pixel by pixel against a model. The picture is 35 by 183 pixels with at
 * most 16 colours. Rows 0 to 143 are the scale, rows 144 to 181 the bulb and row 182 its bottom
 * edge. ExpectedScalePixel builds the scale rows from the border, the tick rows, the white strips
 * and the grey tube. The bulb tests check the red stem, one black glass pixel a row on each side,
 * mirror symmetry and the bottom row.
 */
#include "therm_scale.h"

#include <gtest/gtest.h>

#include <QColor>
#include <set>

namespace quorvel::pictures {
namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(192, 192, 192);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

// Rows that carry ticks; a test asserts the set holds 31 of them.
const std::set<int> kTicks = {4,  8,  12, 18, 22, 26, 30, 36, 40, 44, 48,  55,  59,  63,  67, 73,
                              77, 81, 85, 91, 95, 99, 103, 109, 113, 117, 121, 128, 132, 136, 140};

// Order of checks matters: the border wins over ticks, and ticks win over the white strips.
// Everything left, including the tube at columns 14 to 20 and columns 1 to 3 and 31 to 33, is
// grey.
QRgb ExpectedScalePixel(int x, int y)
{
    if (y == 0 || x == 0 || x == 34)
        return kBlack;
    const bool leftTick = x >= 8 && x <= 11, rightTick = x >= 23 && x <= 26;
    if (kTicks.count(y) && (leftTick || rightTick))
        return kBlack;
    if ((x >= 4 && x <= 13) || (x >= 21 && x <= 30))
        return kWhite;
    return kGrey;
}

TEST(ThermScale, SizeAndPalette)
{
    const QImage img = ThermScale();
    EXPECT_EQ(img.size(), QSize(35, 183));
    EXPECT_LE(img.colorCount(), 16);
}

TEST(ThermScale, ScaleRowsHaveEdgesStripsTubeAndTicks)
{
    ASSERT_EQ(kTicks.size(), 31u);
    const QImage img = ThermScale();
    for (int y = 0; y <= 143; ++y)
        for (int x = 0; x < 35; ++x)
            ASSERT_EQ(img.pixel(x, y), ExpectedScalePixel(x, y)) << "pixel " << x << "," << y;
}

TEST(ThermScale, BulbHasStemAndUnbrokenGlassLines)
{
    const QImage img = ThermScale();
    for (int y = 144; y <= 181; ++y)
        for (int x = 14; x <= 20; ++x)
            ASSERT_EQ(img.pixel(x, y), kRed) << "stem " << x << "," << y;

    // One black pixel a row on each side, moving in by at most one column a row, from the
    // outer edges to the stem's sides, then straight down.
    int prevLeft = 0;
    // The left glass pixel starts at column 1 on row 144 and never steps right by more than one
    // column a row. From row 163 it sits at column 13, against the stem.
    for (int y = 144; y <= 181; ++y) {
        std::vector<int> black;
        for (int x = 0; x < 14; ++x)
            if (img.pixel(x, y) == kBlack)
                black.push_back(x);
        ASSERT_EQ(black.size(), 1u) << "row " << y;
        if (y == 144) {
            EXPECT_EQ(black[0], 1);
        } else {
            EXPECT_LE(black[0] - prevLeft, 1) << "row " << y;
        }
        if (y >= 163) {
            EXPECT_EQ(black[0], 13) << "row " << y;
        }
        prevLeft = black[0];
        // The picture is symmetric about the tube's middle column.
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(img.pixel(x, y), img.pixel(34 - x, y)) << x << "," << y;
    }
    // Column 0 is grey in the bulb rows, unlike the black border of the scale rows.
    EXPECT_EQ(img.pixel(0, 150), kGrey);
}

TEST(ThermScale, BottomRowIsBlackOnlyUnderTheStem)
{
    const QImage img = ThermScale();
    // Only the stem's columns 14 to 20 close the bulb with black; the rest of the bottom row is
    // grey.
    for (int x = 0; x < 35; ++x)
        EXPECT_EQ(img.pixel(x, 182), (x >= 14 && x <= 20) ? kBlack : kGrey) << "column " << x;
}

}  // namespace
}  // namespace quorvel::pictures

/*
 * Checks the dial face picture the gauge draws on: a 133 by 80, 24-bit image on a grey ground with
 * a black pixel at (66, 73), and a band whose colours follow the default zones. At turns an angle
 * and radius around the pivot into a pixel, with 0 degrees pointing left and 90 straight up, as
 * the needle's angles run.
 */
#include "dial_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel::pictures {
namespace {

const QRgb kGround = qRgb(132, 130, 132);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlack = qRgb(0, 0, 0);

QRgb At(const QImage& img, double degrees, double radius)
{
    const double rad = degrees * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::lround(kDialPivotX - radius * std::cos(rad)));
    const int y = static_cast<int>(std::lround(kDialPivotY - radius * std::sin(rad)));
    // Masks off the alpha byte so only red, green and blue are compared.
    return img.pixel(x, y) & 0xFFFFFF;
}

TEST(DialFace, GroundPivotAndSize)
{
    const QImage img = DialFace();
    ASSERT_EQ(img.size(), QSize(133, 80));
    EXPECT_EQ(img.depth(), 24);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, kGround & 0xFFFFFF);
    EXPECT_EQ(img.pixel(132, 79) & 0xFFFFFF, kGround & 0xFFFFFF);
    EXPECT_EQ(img.pixel(66, 73) & 0xFFFFFF, kBlack & 0xFFFFFF);
}

// The black probes sit on the zone bounds 41.25 and 138.75 and on the arc ends 25 and 155; radii
// 55 and 71 fall outside the band.
TEST(DialFace, BandColoursFollowTheDefaultZones)
{
    const QImage img = DialFace();
    struct Probe {
        double degrees, radius;
        QRgb colour;
    } probes[] = {
        {33, 63, kRed},      {50, 63, kYellow},  {75, 63, kGreen},  {110, 60, kGreen},
        {130, 66, kGreen},   {147, 63, kRed},    {20, 63, kGround}, {160, 63, kGround},
        {90, 55, kGround},   {90, 71, kGround},  {83, 63, kBlack},  {102, 63, kBlack},
        {120, 63, kBlack},   {25, 63, kBlack},   {155, 63, kBlack}, {41.25, 63, kBlack},
        {138.75, 63, kBlack}, {64.5, 63, kBlack},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(img, p.degrees, p.radius), p.colour & 0xFFFFFF) << p.degrees << " deg, r " << p.radius;
}

}  // namespace
}  // namespace quorvel::pictures

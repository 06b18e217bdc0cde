/*
 * Paints the needle gauge's face pixel by pixel: a grey ground, a coloured band between two radii
 * around the pivot, black tick marks along radial lines, and a single black pivot pixel. DialFace
 * paints the band before the ticks, so the ticks lie on top of it. BandColour picks each band
 * pixel's colour from its angle.
 */
#include "dial_face.h"

#include <array>
#include <cmath>
#include <numbers>

namespace quorvel::pictures {
namespace {

const QRgb kGround = qRgb(132, 130, 132);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlack = qRgb(0, 0, 0);

constexpr std::array<double, 8> kTickAngles = {kDialArcStart, kDialLowEnd, kDialYellowEnd, 83.0,
                                               102.0,         120.0,       kDialHighStart, kDialArcEnd};
// Ticks stick out a little on both sides of the band so they read as marks, not as borders.
constexpr double kTickInner = kDialBandInner - 2.0;
constexpr double kTickOuter = kDialBandOuter + 2.0;

// Each zone includes its lower border and excludes its upper one, so 41.25 is yellow, 64.5 is
// green and 138.75 is red.
QRgb BandColour(double degrees)
{
    if (degrees < kDialLowEnd)
        return kRed;
    if (degrees < kDialYellowEnd)
        return kYellow;
    if (degrees < kDialHighStart)
        return kGreen;
    return kRed;
}

// Pixel centres are tested, so the band's edges are crisp rather than blended.
void PaintBand(QImage& img)
{
    for (int py = 0; py < img.height(); ++py) {
        for (int px = 0; px < img.width(); ++px) {
            // Taking pivot minus pixel makes a pixel straight above the pivot read 90 degrees. For
            // example, pixel (66, 12) gives dx 0, dy 61 and radius 61, which lies inside the band,
            // so it is painted green.
            const double dx = kDialPivotX - px;
            const double dy = kDialPivotY - py;
            const double radius = std::hypot(dx, dy);
            if (radius < kDialBandInner || radius > kDialBandOuter)
                continue;
            const double degrees = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
            if (degrees < kDialArcStart || degrees > kDialArcEnd)
                continue;
            img.setPixel(px, py, BandColour(degrees));
        }
    }
}

void PaintTick(QImage& img, double degrees)
{
    const double rad = degrees * std::numbers::pi / 180.0;
    // Stepping a quarter pixel along the radius, from 57 to 69, keeps the rounded pixels from
    // leaving gaps in the tick.
    for (double r = kTickInner; r <= kTickOuter; r += 0.25) {
        const int px = static_cast<int>(std::lround(kDialPivotX - r * std::cos(rad)));
        const int py = static_cast<int>(std::lround(kDialPivotY - r * std::sin(rad)));
        // Any rounded position that falls outside the image is skipped rather than written.
        if (img.valid(px, py))
            img.setPixel(px, py, kBlack);
    }
}

}  // namespace

QImage DialFace()
{
    QImage img(kDialFaceWidth, kDialFaceHeight, QImage::Format_RGB888);
    img.fill(kGround);
    PaintBand(img);
    for (double a : kTickAngles)
        PaintTick(img, a);
    img.setPixel(kDialPivotX, kDialPivotY, kBlack);
    return img;
}

}  // namespace quorvel::pictures

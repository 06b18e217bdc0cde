/*
 * Paints the thermometer scale into an 8-bit indexed image whose colour table is the 16-colour
 * palette, so each pixel is written as a PaletteIndex value. ThermScale fills the image grey.
 * DrawScaleRows then lays out rows 0..143 with borders, white tick fields either side of the tube,
 * and the tick marks. DrawBulb paints rows 144..182 with the red stem, the narrowing glass outline
 * and the black base line.
 */
#include "therm_scale.h"

#include <array>

namespace quorvel::pictures {
namespace {

// Indices into the standard 16-colour palette.
enum PaletteIndex : uint8_t { Black = 0, Red = 9, LightGrey = 7, White = 15 };

// The position of each entry is its index, so entry 7 must stay light grey and entry 9 pure red
// for PaletteIndex to hold.
QList<QRgb> StandardPalette()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// Ticks come in groups of four with a wider gap between groups, as on a printed scale.
constexpr std::array<int, 31> kTickRows = {4,  8,  12, 18, 22, 26, 30, 36, 40, 44, 48,
                                           55, 59, 63, 67, 73, 77, 81, 85, 91, 95, 99,
                                           103, 109, 113, 117, 121, 128, 132, 136, 140};

constexpr int kLastScaleRow = 143;
constexpr int kBulbTopRow = 144;
constexpr int kBulbNeckRow = 163;
constexpr int kBottomRow = 182;
constexpr int kTubeLeft = 14;
constexpr int kTubeRight = 20;

// Both x0 and x1 are painted. The value passed to setPixel is a palette index, because the image
// is indexed.
void Fill(QImage& img, int x0, int x1, int y, PaletteIndex c)
{
    for (int x = x0; x <= x1; ++x)
        img.setPixel(x, y, c);
}

void DrawScaleRows(QImage& img)
{
    Fill(img, 0, kThermScaleWidth - 1, 0, Black);
    // Every scale row has black at columns 0 and 34, grey at 1..3 and 31..33, white at 4..13 and
    // 21..30, and the grey tube at 14..20.
    for (int y = 1; y <= kLastScaleRow; ++y) {
        img.setPixel(0, y, Black);
        Fill(img, 1, 3, y, LightGrey);
        Fill(img, 4, 13, y, White);
        Fill(img, kTubeLeft, kTubeRight, y, LightGrey);
        Fill(img, 21, 30, y, White);
        Fill(img, 31, 33, y, LightGrey);
        img.setPixel(34, y, Black);
    }
    // Each tick row marks both white fields, at columns 8..11 and 23..26.
    for (int y : kTickRows) {
        Fill(img, 8, 11, y, Black);
        Fill(img, 23, 26, y, Black);
    }
}

void DrawBulb(QImage& img)
{
    for (int y = kBulbTopRow; y < kBottomRow; ++y) {
        Fill(img, 0, kThermScaleWidth - 1, y, LightGrey);
        Fill(img, kTubeLeft, kTubeRight, y, Red);
    }
    // The glass narrows from the outer edges to hug the stem: one pixel a row, so the line
    // stays unbroken although it moves 12 columns over 19 rows.
    const int rows = kBulbNeckRow - kBulbTopRow;
    const int inward = 13 - 1;
    for (int y = kBulbTopRow; y <= kBulbNeckRow; ++y) {
        // This is rounded integer division: step = round((y - 144) * 12 / 19). For y 153, (9 * 24
        // + 19) / 38 = 6, so the glass pixels land at columns 7 and 27. At y 163 the step is 12,
        // giving columns 13 and 21, right beside the tube.
        const int step = ((y - kBulbTopRow) * inward * 2 + rows) / (2 * rows);
        img.setPixel(1 + step, y, Black);
        img.setPixel(33 - step, y, Black);
    }
    // Below the neck the outline stays in the columns next to the tube.
    for (int y = kBulbNeckRow; y < kBottomRow; ++y) {
        img.setPixel(kTubeLeft - 1, y, Black);
        img.setPixel(kTubeRight + 1, y, Black);
    }
    Fill(img, 0, kThermScaleWidth - 1, kBottomRow, LightGrey);
    // The black run across the tube is the base line the header calls the column's bottom.
    Fill(img, kTubeLeft, kTubeRight, kBottomRow, Black);
}

}  // namespace

QImage ThermScale()
{
    QImage img(kThermScaleWidth, kThermScaleHeight, QImage::Format_Indexed8);
    img.setColorTable(StandardPalette());
    img.fill(LightGrey);
    DrawScaleRows(img);
    DrawBulb(img);
    return img;
}

}  // namespace quorvel::pictures

/*
 * Draws the 16 x 15 toolbox bitmaps, each function starting from a fresh image made by Blank.
 * ToolboxPicture maps every library number to one of these pictures, and several numbers share
 * one. Some pictures set pixels directly; the rest paint through a QPainter.
 */
#include "toolbox.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvel::pictures {

namespace {

constexpr int kW = 16;
constexpr int kH = 15;

QImage Blank(QColor fill) {
    QImage img(kW, kH, QImage::Format_RGB888);
    img.fill(fill);
    return img;
}

QImage WaveTraces() {
    QImage img = Blank(Qt::black);
    for (int x = 0; x < kW; ++x) {
        // Both traces have amplitude 2.5, so after rounding red stays within rows 2..6 and green
        // within rows 8..12. For example, at x 2, red is 4 + lround(2.5 * sin 1.6) = 6 and green
        // is 10 + 0 = 10.
        const int yRed = 4 + int(std::lround(2.5 * std::sin(x * 0.8)));
        const int yGreen = 10 + int(std::lround(2.5 * std::cos(x * 0.8)));
        img.setPixelColor(x, yRed, QColor(255, 0, 0));
        img.setPixelColor(x, yGreen, QColor(0, 255, 0));
    }
    return img;
}

QImage ThermometerScale() {
    QImage img = Blank(QColor(192, 192, 192));
    QPainter p(&img);
    p.fillRect(5, 0, 6, kH, Qt::white);
    p.setPen(Qt::black);
    // Ticks sit on odd rows, and rows 1, 5, 9 and 13 get the longer tick reaching column 9.
    for (int y = 1; y < kH; y += 2) p.drawLine(5, y, y % 4 == 1 ? 9 : 7, y);
    return img;
}

QImage Globe() {
    QImage img = Blank(QColor(192, 192, 192));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(QColor(0, 96, 224));
    p.drawEllipse(1, 0, 13, 13);
    p.setPen(QColor(0, 160, 0));
    p.setBrush(QColor(0, 160, 0));
    p.drawRect(4, 3, 3, 3);
    p.drawRect(8, 7, 3, 3);
    p.setPen(QColor(200, 230, 255));
    p.setBrush(Qt::NoBrush);
    // A horizontal equator and a narrow ellipse as the meridian are drawn over the land.
    p.drawLine(1, 6, 14, 6);
    p.drawEllipse(5, 0, 5, 13);
    return img;
}

QImage SevenSegmentEight() {
    QImage img = Blank(Qt::black);
    QPainter p(&img);
    const QColor g(0, 255, 0);
    p.fillRect(5, 1, 6, 1, g);   // a
    p.fillRect(11, 2, 1, 5, g);  // b
    p.fillRect(11, 8, 1, 5, g);  // c
    p.fillRect(5, 13, 6, 1, g);  // d
    p.fillRect(4, 8, 1, 5, g);   // e
    p.fillRect(4, 2, 1, 5, g);   // f
    p.fillRect(5, 7, 6, 1, g);   // g
    return img;
}

QImage RedFigure() {
    QImage img = Blank(QColor(255, 255, 204));
    QPainter p(&img);
    const QColor red(255, 0, 0);
    p.setPen(red);
    p.setBrush(red);
    p.drawEllipse(6, 1, 3, 3);       // head
    p.fillRect(7, 5, 2, 5, red);     // body
    p.drawLine(4, 6, 11, 6);         // arms
    p.drawLine(7, 10, 5, 13);        // legs
    p.drawLine(8, 10, 10, 13);
    return img;
}

QImage ColouredArc() {
    QImage img = Blank(QColor(160, 160, 160));
    QPainter p(&img);
    // The box is 20 high in a 15-row image, so only the upper part of its ellipse shows. Its
    // centre, (8, 12), is where the needle starts.
    const QRect box(1, 2, 14, 20);
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock.
    p.setPen(QPen(QColor(0, 200, 0), 2));
    // Going counter-clockwise from three o'clock, red covers 30..75 degrees, yellow 75..120 and
    // green 120..165.
    p.drawArc(box, 120 * 16, 45 * 16);
    p.setPen(QPen(QColor(255, 255, 0), 2));
    p.drawArc(box, 75 * 16, 45 * 16);
    p.setPen(QPen(QColor(255, 0, 0), 2));
    p.drawArc(box, 30 * 16, 45 * 16);
    p.setPen(Qt::black);
    p.drawLine(8, 12, 11, 5);
    return img;
}

}  // namespace

QImage ToolboxPicture(int number) {
    switch (number) {
    case 30000: return WaveTraces();
    case 30001:
    case 30002: return ThermometerScale();
    case 30003: return Globe();
    case 30004:
    case 30005:
    case 30006: return SevenSegmentEight();
    case 30007: return RedFigure();
    case 30008: return ColouredArc();
    // The default case returns the null image the header promises for unknown numbers.
    default: return QImage();
    }
}

}  // namespace quorvel::pictures

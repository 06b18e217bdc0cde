#include "net_globe.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <iterator>

namespace quorvel::pictures {
namespace {

// Land masses as polygons in a 52 x 52 grid, roughly the Americas and a rim of Africa as seen
// with the globe tilted toward the Atlantic; exact outlines do not matter at this size.
const QPointF kAmericas[] = {
    {14, 9},  {21, 7},  {25, 10}, {23, 15}, {19, 17}, {20, 21}, {24, 24}, {28, 27},
    {29, 32}, {27, 38}, {24, 44}, {22, 45}, {22, 39}, {20, 33}, {18, 28}, {15, 24},
    {11, 22}, {9, 17},
};
const QPointF kAfrica[] = {
    {36, 14}, {42, 15}, {46, 20}, {46, 27}, {43, 33}, {40, 38}, {38, 36}, {37, 30},
    {34, 26}, {33, 20},
};

void DrawSpace(QPainter& p)
{
    p.fillRect(QRect(0, 0, kNetGlobeSize, kNetGlobeSize), QColor(0, 0, 16));
    // A few fixed stars, so the picture is the same on every run.
    p.setPen(QColor(200, 200, 230));
    for (const QPoint pt : {QPoint(3, 4), QPoint(47, 3), QPoint(49, 45), QPoint(2, 48), QPoint(44, 50)})
        p.drawPoint(pt);
}

void DrawOcean(QPainter& p, const QRectF& disc)
{
    QRadialGradient sea(disc.center() - QPointF(7, 7), disc.width() * 0.75);
    sea.setColorAt(0.0, QColor(90, 160, 255));
    sea.setColorAt(0.6, QColor(20, 70, 190));
    sea.setColorAt(1.0, QColor(5, 20, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(disc);
}

void DrawLand(QPainter& p, const QRectF& disc)
{
    QPainterPath inside;
    inside.addEllipse(disc);
    p.setClipPath(inside);
    p.setBrush(QColor(40, 140, 50));
    p.drawPolygon(kAmericas, int(std::size(kAmericas)));
    p.setBrush(QColor(150, 130, 60));
    p.drawPolygon(kAfrica, int(std::size(kAfrica)));
    p.setClipping(false);
}

void DrawClouds(QPainter& p, const QRectF& disc)
{
    QPainterPath inside;
    inside.addEllipse(disc);
    p.setClipPath(inside);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 26, 30, 10), 20 * 16, 140 * 16);
    p.drawArc(QRectF(26, 6, 20, 8), 200 * 16, 120 * 16);
    p.drawArc(QRectF(12, 40, 26, 8), 10 * 16, 150 * 16);
    p.setClipping(false);
}

void DrawAtmosphere(QPainter& p, const QRectF& disc)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 200, 255, 200), 1.2));
    p.drawEllipse(disc);
}

}  // namespace

QImage NetGlobe()
{
    QImage image(kNetGlobeSize, kNetGlobeSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(3.5, 3.5, 45, 45);
    DrawSpace(p);
    DrawOcean(p, disc);
    DrawLand(p, disc);
    DrawClouds(p, disc);
    DrawAtmosphere(p, disc);
    p.end();
    return image;
}

}  // namespace quorvel::pictures

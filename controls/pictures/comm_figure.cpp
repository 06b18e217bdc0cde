#include "comm_figure.h"

#include <QPainter>

namespace quorvel::pictures {

QImage CommFigure()
{
    QImage image(kCommFigureSize, kCommFigureSize, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 204));
    QPainter p(&image);
    // Drawn without antialiasing, so every run gives the same pixels and the figure stays crisp
    // at the small size a design view shows it.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor red(255, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(QRect(15, 3, 8, 8));     // head
    p.drawRect(QRect(16, 12, 6, 12));      // body
    QPen limb(red, 3, Qt::SolidLine, Qt::SquareCap);
    p.setPen(limb);
    p.drawLine(16, 14, 9, 20);              // arms, one raised toward a plug
    p.drawLine(21, 14, 28, 8);
    p.drawLine(17, 24, 13, 34);             // legs
    p.drawLine(20, 24, 24, 34);
    // The plug the figure holds up: the link it stands for.
    p.setPen(Qt::NoPen);
    p.drawRect(QRect(28, 3, 5, 4));
    p.drawRect(QRect(29, 1, 1, 2));
    p.drawRect(QRect(31, 1, 1, 2));
    return image;
}

}  // namespace quorvel::pictures

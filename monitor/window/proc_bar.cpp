#include "window/proc_bar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kestrin {

int ProcBarFillRows(int level, int insideHeight)
{
    const int clamped = std::clamp(level, 0, 100);
    return static_cast<int>(std::lround(clamped * static_cast<double>(insideHeight) / 100.0));
}

ProcBar::ProcBar(QWidget* parent) : QWidget(parent) {}

void ProcBar::setLevel(int level)
{
    if (level == level_)
        return;
    level_ = level;
    update();
}

void ProcBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect outer = rect();
    // A sunken well: dark edge top and left, light edge bottom and right.
    p.fillRect(outer, QColor(0, 0, 0));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(outer.topLeft(), outer.topRight());
    p.drawLine(outer.topLeft(), outer.bottomLeft());
    p.setPen(QColor(255, 255, 255));
    p.drawLine(outer.bottomLeft(), outer.bottomRight());
    p.drawLine(outer.topRight(), outer.bottomRight());

    const QRect inside = outer.adjusted(2, 2, -2, -2);
    const int rows = ProcBarFillRows(level_, inside.height());
    if (rows > 0)
        p.fillRect(QRect(inside.left(), inside.bottom() - rows + 1, inside.width(), rows),
                   QColor(0, 255, 0));
    // Ten-percent ticks, so a level can be read without a number beside the bar.
    p.setPen(QColor(0, 96, 0));
    for (int i = 1; i < 10; ++i) {
        const int y = inside.bottom() + 1 - ProcBarFillRows(i * 10, inside.height());
        p.drawLine(inside.left(), y, inside.left() + inside.width() / 4, y);
    }
}

} // namespace kestrin

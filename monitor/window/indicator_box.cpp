/*
 * Paints a sunken one-pixel panel whose inside is filled with the background colour and carries
 * the icon centred on it. Each setter schedules a repaint.
 */
#include "window/indicator_box.h"

#include <QPainter>

namespace kestrin {

IndicatorBox::IndicatorBox(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void IndicatorBox::setIcon(const QPixmap& icon)
{
    icon_ = icon;
    update();
}

void IndicatorBox::setBackground(const QColor& colour)
{
    if (colour == background_)
        return;
    background_ = colour;
    update();
}

void IndicatorBox::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        p.fillRect(contentsRect(), background_);
        if (!icon_.isNull()) {
            const QRect cell(QPoint(0, 0), icon_.size() / icon_.devicePixelRatio());
            p.drawPixmap(cell.translated(contentsRect().center() - cell.center()), icon_);
        }
    }
    // The painter's scope closes first so that QFrame can open its own painter on the widget, and
    // the frame's edge then lands over the fill.
    QFrame::paintEvent(e);
}

} // namespace kestrin

/*
 * Paints a flat push button itself: a face fill, a two-tone one-pixel border and a trimmed
 * caption. The enter and leave events set the hover state, which lightens the border.
 * setTextColour repaints with the new caption colour.
 */
#include "window/flat_button.h"

#include <QPainter>

namespace kestrin {

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void FlatButton::setTextColour(const QColor& colour)
{
    textColour_ = colour;
    update();
}

QSize FlatButton::sizeHint() const
{
    // The caption's one-line size plus 8 pixels on each side horizontally and 4 vertically.
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(16, 8);
}

void FlatButton::enterEvent(QEnterEvent* e)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void FlatButton::leaveEvent(QEvent* e)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const QColor face = palette().color(QPalette::Button);
    // darker(115) divides the face's brightness by 1.15 while the button is held down.
    p.fillRect(rect(), isDown() ? face.darker(115) : face);
    // Flat until touched: the border shows the button's edge, and lifts under the pointer.
    const QColor light = (hovered_ || hasFocus()) && !isDown() ? Qt::white : face.darker(130);
    const QColor dark = face.darker(isDown() ? 110 : 160);
    // Held down, the top and left edges take the dark colour and the bottom and right take the
    // light, so the face looks sunken.
    p.setPen(isDown() ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(isDown() ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    p.setPen(isEnabled() ? textColour_ : palette().color(QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    // Captions carry trailing blanks ("确定  ") that would push a centred caption off the face.
    p.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter,
               text().trimmed());
}

} // namespace kestrin

/*
 * Paints a rectangle over the whole of a private View widget, with an optional fill and an
 * outline, both read from the owner at paint time. Each setter stores its value and schedules a
 * repaint; none of them changes the geometry.
 */
#include "shape_element.h"

#include "../units.h"

#include <QPainter>

namespace quorvel::frame {

class ShapeElement::View : public QWidget {
public:
    View(QWidget *parent, ShapeElement *owner) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // When filled_ is false nothing is painted here, so what lies under the widget shows
        // through.
        if (owner_->filled_) p.fillRect(rect(), OleColorToQColor(owner_->fill_));
        if (owner_->borderWidth_ > 0) {
            const int w = owner_->borderWidth_;
            QPen pen(OleColorToQColor(owner_->border_), w);
            // A miter join keeps the corners of the outline square.
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            // With no brush, drawRect strokes only the outline and leaves the fill in place.
            p.setBrush(Qt::NoBrush);
            // Inside the element's rectangle, as the platform draws a solid outline.
            const qreal h = w / 2.0;
            // Example: width 4 on a 100-pixel-wide widget puts the pen's centre at 2 and 98, so
            // the stroke covers 0 to 4 and 96 to 100, entirely inside.
            p.drawRect(QRectF(rect()).adjusted(h, h, -h, -h));
        }
    }

private:
    ShapeElement *owner_;
};

ShapeElement::ShapeElement(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    view_ = new View(parent, this);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidget(view_);
}

void ShapeElement::SetFillColor(uint32_t ole) {
    fill_ = ole;
    view_->update();
}
void ShapeElement::SetFilled(bool solid) {
    filled_ = solid;
    view_->update();
}
void ShapeElement::SetBorderColor(uint32_t ole) {
    border_ = ole;
    view_->update();
}
void ShapeElement::SetBorderWidth(int pixels) {
    // A negative width is stored as 0, which skips the outline in paintEvent.
    borderWidth_ = std::max(0, pixels);
    view_->update();
}

QJsonObject ShapeElement::Describe() const {
    QJsonObject o = Element::Describe();
    o[QStringLiteral("fillColor")] = OleColorText(fill_);
    o[QStringLiteral("filled")] = filled_;
    o[QStringLiteral("borderColor")] = OleColorText(border_);
    o[QStringLiteral("borderWidth")] = borderWidth_;
    return o;
}

}  // namespace quorvel::frame

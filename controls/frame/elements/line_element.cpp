/*
 * Draws a straight line through a private View widget that reads its owner's end points, colour
 * and width each time it paints. End points are stored in pixels, converted from twips when set
 * and back to twips when read. Relayout fits the widget to the line's bounding box plus a margin,
 * and the View subtracts its own position to turn parent coordinates into local ones. Move shifts
 * both ends together and ignores width and height.
 */
#include "line_element.h"

#include "../units.h"

#include <QPainter>

namespace quorvel::frame {

class LineElement::View : public QWidget {
public:
    View(QWidget *parent, LineElement *owner) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(QPen(OleColorToQColor(owner_->color_), owner_->width_, Qt::SolidLine, Qt::RoundCap));
        const QPoint origin = pos();
        // Example: ends (10,20) and (50,20) at width 1 give pad 2 and a widget at (8,18), so the
        // line is drawn from (2,2) to (42,2).
        p.drawLine(QPoint(owner_->x1_, owner_->y1_) - origin, QPoint(owner_->x2_, owner_->y2_) - origin);
    }

private:
    LineElement *owner_;
};

LineElement::LineElement(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    view_ = new View(parent, this);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidget(view_);
    // Gives the widget a geometry at once, even for the zero-length default line at the origin.
    Relayout();
}

void LineElement::Relayout() {
    // The widget covers the line's bounding box plus the pen, so a line can run anywhere.
    const int pad = width_ + 1;
    // normalized() makes the box valid when x2 < x1 or y2 < y1.
    QRect box = QRect(QPoint(x1_, y1_), QPoint(x2_, y2_)).normalized().adjusted(-pad, -pad, pad, pad);
    view_->setGeometry(box);
    view_->update();
}

// The comma operator stores the converted value first and then runs Relayout.
void LineElement::SetX1(double t) { x1_ = TwipsToPixels(t), Relayout(); }
void LineElement::SetY1(double t) { y1_ = TwipsToPixels(t), Relayout(); }
void LineElement::SetX2(double t) { x2_ = TwipsToPixels(t), Relayout(); }
void LineElement::SetY2(double t) { y2_ = TwipsToPixels(t), Relayout(); }
int32_t LineElement::X1() const { return PixelsToTwips(x1_); }
int32_t LineElement::Y1() const { return PixelsToTwips(y1_); }
int32_t LineElement::X2() const { return PixelsToTwips(x2_); }
int32_t LineElement::Y2() const { return PixelsToTwips(y2_); }

void LineElement::SetBorderColor(uint32_t ole) {
    color_ = ole;
    view_->update();
}
void LineElement::SetBorderWidth(int pixels) {
    // Widths below 1 become 1, so the pen and the padding never reach zero.
    width_ = std::max(1, pixels);
    Relayout();
}

void LineElement::Move(double left, double top, double, double) {
    // Example: ends at x 10 and 50 with left converting to 30 pixels give dx = 20, which moves the
    // ends to 30 and 70.
    const int dx = TwipsToPixels(left) - std::min(x1_, x2_);
    const int dy = TwipsToPixels(top) - std::min(y1_, y2_);
    x1_ += dx, x2_ += dx, y1_ += dy, y2_ += dy;
    Relayout();
}

QJsonObject LineElement::Describe() const {
    QJsonObject o = Element::Describe();
    // A line reports end points instead, so the base box keys are dropped.
    o.remove(QStringLiteral("left"));
    o.remove(QStringLiteral("top"));
    o.remove(QStringLiteral("width"));
    o.remove(QStringLiteral("height"));
    o[QStringLiteral("x1")] = X1();
    o[QStringLiteral("y1")] = Y1();
    o[QStringLiteral("x2")] = X2();
    o[QStringLiteral("y2")] = Y2();
    o[QStringLiteral("borderColor")] = OleColorText(color_);
    o[QStringLiteral("borderWidth")] = width_;
    return o;
}

}  // namespace quorvel::frame

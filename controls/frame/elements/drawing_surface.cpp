/*
 * Keeps a persistent RGB32 image that every drawing call paints into, and a child View that only
 * blits it, so drawings survive repaints and resizes. Coordinates pass through ToPixels, which
 * applies the user scale once both scale extents are non-zero. Line uses the draw width and style,
 * PSet uses only the width, and FilledBox uses neither. Every drawing call ends with a scheduled
 * repaint of the view.
 */
#include "drawing_surface.h"

#include "../units.h"

#include <QJsonArray>
#include <QPainter>

namespace quorvel::frame {

class DrawingSurface::View : public QWidget {
public:
    View(QWidget *parent, DrawingSurface *owner) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.drawImage(0, 0, owner_->image_);
    }

private:
    DrawingSurface *owner_;
};

// Clearing here creates an image matching the view before any drawing call paints into it.
DrawingSurface::DrawingSurface(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    view_ = new View(parent, this);
    SetWidget(view_);
    Cls();
}

// A new image is made only when the size differs, and it is at least 1x1. Old content is copied at
// the origin, so growing keeps the drawing and shrinking crops its right and bottom.
void DrawingSurface::Move(double left, double top, double width, double height) {
    Element::Move(left, top, width, height);
    if (image_.size() != view_->size()) {
        // Keep what was drawn; only the newly uncovered area takes the background.
        QImage grown(view_->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        grown.fill(OleColorToQColor(back_));
        QPainter(&grown).drawImage(0, 0, image_);
        image_ = grown;
    }
    view_->update();
}

// Extents may be negative. Scale(0, 100, 100, 0) gives scaleHeight_ -100, so y = 100 maps to pixel
// row 0 and y = 0 to the view's height.
void DrawingSurface::Scale(double x1, double y1, double x2, double y2) {
    scaleLeft_ = x1;
    scaleTop_ = y1;
    scaleWidth_ = x2 - x1;
    scaleHeight_ = y2 - y1;
}

void DrawingSurface::SetBackColor(uint32_t ole) {
    back_ = ole;
    Cls();
}

void DrawingSurface::Cls() {
    image_ = QImage(view_->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(OleColorToQColor(back_));
    view_->update();
}

void DrawingSurface::Changed() { view_->update(); }

// With a 200-pixel-wide view and a scale from 0 to 100, x = 50 gives 50 * 200 / 100 = 100 pixels.
// A zero extent means plain pixels.
QPointF DrawingSurface::ToPixels(double x, double y) const {
    if (scaleWidth_ == 0 || scaleHeight_ == 0) return {x, y};
    return {(x - scaleLeft_) * view_->width() / scaleWidth_, (y - scaleTop_) * view_->height() / scaleHeight_};
}

// Solid and InsideSolid keep the default solid pen. Round caps give wide lines rounded ends.
QPen DrawingSurface::MakePen(uint32_t ole) const {
    QPen pen(OleColorToQColor(ole), drawWidth_);
    // The platform draws patterned lines only one pixel wide; wider pens are solid.
    if (drawWidth_ == 1) {
        switch (drawStyle_) {
        case DrawStyle::Dash: pen.setStyle(Qt::DashLine); break;
        case DrawStyle::Dot: pen.setStyle(Qt::DotLine); break;
        case DrawStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
        case DrawStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
        case DrawStyle::Transparent: pen.setStyle(Qt::NoPen); break;
        default: break;
        }
    } else if (drawStyle_ == DrawStyle::Transparent) {
        pen.setStyle(Qt::NoPen);
    }
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void DrawingSurface::Line(double x1, double y1, double x2, double y2, uint32_t ole) {
    QPainter p(&image_);
    p.setPen(MakePen(ole));
    p.drawLine(ToPixels(x1, y1), ToPixels(x2, y2));
    view_->update();
}

void DrawingSurface::FilledBox(double x1, double y1, double x2, double y2, uint32_t ole) {
    QPainter p(&image_);
    // Normalizing accepts corners in any order. toAlignedRect rounds outward to whole pixels
    // covering the box.
    const QRectF r = QRectF(ToPixels(x1, y1), ToPixels(x2, y2)).normalized();
    p.fillRect(r.toAlignedRect(), OleColorToQColor(ole));
    view_->update();
}

void DrawingSurface::PSet(double x, double y, uint32_t ole) {
    QPainter p(&image_);
    const QPointF c = ToPixels(x, y);
    // Width 1 sets a single pixel. Wider widths fill a circle of diameter drawWidth_ with
    // antialiasing off, so only the drawing colour is laid down.
    if (drawWidth_ <= 1) {
        p.setPen(OleColorToQColor(ole));
        p.drawPoint(c);
    } else {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(OleColorToQColor(ole));
        p.drawEllipse(c, drawWidth_ / 2.0, drawWidth_ / 2.0);
    }
    view_->update();
}

QJsonObject DrawingSurface::Describe() const {
    QJsonObject o = Element::Describe();
    o[QStringLiteral("backColor")] = OleColorText(back_);
    o[QStringLiteral("foreColor")] = OleColorText(fore_);
    o[QStringLiteral("drawWidth")] = drawWidth_;
    o[QStringLiteral("drawStyle")] = static_cast<int>(drawStyle_);
    o[QStringLiteral("scale")] = QJsonArray{scaleLeft_, scaleTop_, scaleLeft_ + scaleWidth_, scaleTop_ + scaleHeight_};
    // drawnPixels counts pixels that differ from the background. It scans the whole image, and
    // pixels drawn in the background colour are not counted.
    int drawn = 0;
    const QRgb bg = OleColorToQColor(back_).rgb();
    for (int y = 0; y < image_.height(); ++y)
        for (int x = 0; x < image_.width(); ++x) drawn += image_.pixel(x, y) != bg;
    o[QStringLiteral("drawnPixels")] = drawn;
    return o;
}

}  // namespace quorvel::frame

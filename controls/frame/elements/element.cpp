/*
 * Owns each element's widget through a QPointer and deletes it on destruction. Geometry lives only
 * in the widget, so the getters convert pixels back to twips. The single-side setters route
 * through the virtual Move, so a subclass override sees every change. Without a widget the getters
 * return 0 or false and the setters do nothing.
 */
#include "element.h"

#include "../units.h"

namespace quorvel::frame {

Element::Element(QString name, int index) : name_(std::move(name)), index_(index) {}

Element::~Element() { delete widget_.data(); }

// An index below 0 gives the bare name.
QString Element::FullName() const { return index_ < 0 ? name_ : QStringLiteral("%1(%2)").arg(name_).arg(index_); }

// Negative sizes clamp to 0, while negative positions are kept.
void Element::Move(double left, double top, double width, double height) {
    if (!widget_) return;
    widget_->setGeometry(TwipsToPixels(left), TwipsToPixels(top), std::max(0, TwipsToPixels(width)),
                         std::max(0, TwipsToPixels(height)));
}

// The other three values are read back from the widget, so they pass through pixel rounding again.
void Element::SetLeft(double t) { Move(t, Top(), Width(), Height()); }
void Element::SetTop(double t) { Move(Left(), t, Width(), Height()); }
void Element::SetWidth(double t) { Move(Left(), Top(), t, Height()); }
void Element::SetHeight(double t) { Move(Left(), Top(), Width(), t); }
int32_t Element::Left() const { return widget_ ? PixelsToTwips(widget_->x()) : 0; }
int32_t Element::Top() const { return widget_ ? PixelsToTwips(widget_->y()) : 0; }
int32_t Element::Width() const { return widget_ ? PixelsToTwips(widget_->width()) : 0; }
int32_t Element::Height() const { return widget_ ? PixelsToTwips(widget_->height()) : 0; }

void Element::SetVisible(bool visible) {
    if (widget_) widget_->setHidden(!visible);
}
bool Element::Visible() const { return widget_ && !widget_->isHidden(); }
void Element::BringToFront() {
    if (widget_) widget_->raise();
}
void Element::SendToBack() {
    if (widget_) widget_->lower();
}

QJsonObject Element::Describe() const {
    QJsonObject o;
    o[QStringLiteral("name")] = name_;
    if (index_ >= 0) o[QStringLiteral("index")] = index_;
    o[QStringLiteral("kind")] = QLatin1String(Kind());
    o[QStringLiteral("left")] = Left();
    o[QStringLiteral("top")] = Top();
    o[QStringLiteral("width")] = Width();
    o[QStringLiteral("height")] = Height();
    o[QStringLiteral("visible")] = Visible();
    return o;
}

// Hex digits are uppercased and the prefix restored, so 0x8000000f prints as "0x8000000F".
QString OleColorText(uint32_t ole) { return QStringLiteral("0x%1").arg(ole, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

}  // namespace quorvel::frame

/*
 * Shows a text caption through a QLabel placed on the parent widget, which lets mouse input
 * through, wraps words and keeps text at the top. Each colour or opacity setter stores its field
 * and then calls ApplyColours, which rewrites the palette from all three fields. Describe adds the
 * caption, colours, opacity, alignment and font to the base description.
 */
#include "label_element.h"

#include "../units.h"

#include <QLabel>

namespace quorvel::frame {

LabelElement::LabelElement(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    label_ = new QLabel(parent);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(label_);
    // Runs once here so the field defaults are applied before any setter is called.
    ApplyColours();
}

void LabelElement::SetCaption(const QString &caption) { label_->setText(caption); }
QString LabelElement::Caption() const { return label_->text(); }

void LabelElement::SetForeColor(uint32_t ole) {
    fore_ = ole;
    ApplyColours();
}
void LabelElement::SetBackColor(uint32_t ole) {
    back_ = ole;
    ApplyColours();
}
void LabelElement::SetOpaque(bool opaque) {
    opaque_ = opaque;
    ApplyColours();
}

void LabelElement::SetAlignment(Align align) {
    align_ = align;
    // Any value other than Left or Right becomes centred; the vertical flag stays AlignTop in
    // every case.
    const Qt::Alignment h = align == Align::Left ? Qt::AlignLeft : align == Align::Right ? Qt::AlignRight : Qt::AlignHCenter;
    label_->setAlignment(h | Qt::AlignTop);
}

void LabelElement::SetFont(const QFont &font) { label_->setFont(font); }

void LabelElement::ApplyColours() {
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, OleColorToQColor(fore_));
    pal.setColor(QPalette::Window, OleColorToQColor(back_));
    label_->setPalette(pal);
    // When opaque_ is false the Window colour is never painted, so only the text is drawn over the
    // parent.
    label_->setAutoFillBackground(opaque_);
    label_->update();
}

QJsonObject LabelElement::Describe() const {
    QJsonObject o = Element::Describe();
    o[QStringLiteral("caption")] = Caption();
    o[QStringLiteral("foreColor")] = OleColorText(fore_);
    o[QStringLiteral("backColor")] = OleColorText(back_);
    o[QStringLiteral("opaque")] = opaque_;
    // Alignment is written as a word, not as the enum's number.
    o[QStringLiteral("alignment")] = align_ == Align::Left ? QStringLiteral("left")
                                     : align_ == Align::Right ? QStringLiteral("right")
                                                              : QStringLiteral("center");
    // Only the family, point size and bold flag are reported; other font attributes are left out.
    o[QStringLiteral("font")] = label_->font().family();
    o[QStringLiteral("fontPoints")] = label_->font().pointSizeF();
    o[QStringLiteral("bold")] = label_->font().bold();
    return o;
}

}  // namespace quorvel::frame

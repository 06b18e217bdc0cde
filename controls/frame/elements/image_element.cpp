/*
 * A View widget paints the picture either stretched inside the border or at natural size offset by
 * it, then draws a one-pixel black frame when the border is on. SetPicture sizes the view to the
 * picture plus the border only when stretching is off. The view ignores mouse events, so clicks
 * reach the widget beneath.
 */
#include "image_element.h"

#include "../units.h"

#include <QPainter>

namespace quorvel::frame {

class ImageElement::View : public QWidget {
public:
    View(QWidget *parent, ImageElement *owner) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QImage &pic = owner_->picture_;
        // The one-pixel inset keeps the picture off the frame line drawn afterwards.
        const int b = owner_->border_ ? 1 : 0;
        if (!pic.isNull()) {
            if (owner_->stretch_)
                p.drawImage(rect().adjusted(b, b, -b, -b), pic);
            else
                p.drawImage(b, b, pic);
        }
        if (b) {
            p.setPen(Qt::black);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    ImageElement *owner_;
};

ImageElement::ImageElement(QWidget *parent, QString name, int index) : Element(std::move(name), index) {
    view_ = new View(parent, this);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidget(view_);
}

void ImageElement::SetPicture(const QImage &picture, const QString &tag) {
    picture_ = picture;
    tag_ = tag;
    // Two pixels cover one border pixel per side, so a 32x32 picture with a border gives a 34x34
    // view. A null picture keeps the current size.
    if (!stretch_ && !picture.isNull()) {
        const int b = border_ ? 2 : 0;
        view_->resize(picture.width() + b, picture.height() + b);
    }
    view_->update();
}

void ImageElement::SetStretch(bool stretch) {
    stretch_ = stretch;
    // Turning stretch off snaps the view back to the picture's size.
    if (!stretch_ && !picture_.isNull()) SetPicture(picture_, tag_);
    view_->update();
}

void ImageElement::SetBorder(bool singleLine) {
    // Only the drawing changes here; the view size set by SetPicture is not recomputed.
    border_ = singleLine;
    view_->update();
}

QJsonObject ImageElement::Describe() const {
    QJsonObject o = Element::Describe();
    o[QStringLiteral("picture")] = tag_;
    o[QStringLiteral("pictureWidth")] = picture_.width();
    o[QStringLiteral("pictureHeight")] = picture_.height();
    o[QStringLiteral("stretch")] = stretch_;
    o[QStringLiteral("border")] = border_;
    return o;
}

}  // namespace quorvel::frame

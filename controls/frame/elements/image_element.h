#pragma once

#include "element.h"

#include <QImage>

namespace quorvel::frame {

// A picture element. Without Stretch it takes the size of its picture; with
// Stretch the picture fills whatever size the element has.
class ImageElement : public Element {
public:
    ImageElement(QWidget *parent, QString name, int index = -1);

    // The tag names the picture in descriptions ("glyph 3"), so tests and tools
    // can tell which picture a cell shows without comparing pixels.
    void SetPicture(const QImage &picture, const QString &tag);
    const QImage &Picture() const { return picture_; }
    const QString &PictureTag() const { return tag_; }
    void SetStretch(bool stretch);
    bool Stretch() const { return stretch_; }
    void SetBorder(bool singleLine);

    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "Image"; }

private:
    class View;
    View *view_;
    QImage picture_;
    QString tag_;
    bool stretch_ = false;
    bool border_ = false;
};

using ImageArray = ElementArray<ImageElement>;

}  // namespace quorvel::frame

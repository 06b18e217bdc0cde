#pragma once

#include "element.h"

namespace quorvel::frame {

// A rectangle with a fill and an outline.
class ShapeElement : public Element {
public:
    ShapeElement(QWidget *parent, QString name, int index = -1);

    void SetFillColor(uint32_t ole);
    void SetFilled(bool solid);  // false: transparent fill
    void SetBorderColor(uint32_t ole);
    void SetBorderWidth(int pixels);  // 0 hides the outline
    uint32_t FillColor() const { return fill_; }

    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "Shape"; }

private:
    class View;
    View *view_;
    uint32_t fill_ = 0x00000000;
    bool filled_ = false;
    uint32_t border_ = 0x80000008;
    int borderWidth_ = 1;
};

}  // namespace quorvel::frame

#pragma once

#include "element.h"

namespace quorvel::frame {

// A straight line between two end points given in twips of the control.
class LineElement : public Element {
public:
    LineElement(QWidget *parent, QString name, int index = -1);

    void SetX1(double twips);
    void SetY1(double twips);
    void SetX2(double twips);
    void SetY2(double twips);
    int32_t X1() const;
    int32_t Y1() const;
    int32_t X2() const;
    int32_t Y2() const;
    void SetBorderColor(uint32_t ole);
    void SetBorderWidth(int pixels);

    // A line has end points, not a box; moving it shifts both ends.
    void Move(double left, double top, double width, double height) override;
    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "Line"; }

private:
    class View;
    void Relayout();
    View *view_;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;  // pixels
    uint32_t color_ = 0x80000008;
    int width_ = 1;
};

using LineArray = ElementArray<LineElement>;

}  // namespace quorvel::frame

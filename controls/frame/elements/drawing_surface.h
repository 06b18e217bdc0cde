#pragma once

#include "element.h"

#include <QImage>

namespace quorvel::frame {

// A picture box that keeps its drawing between repaints, with a user scale:
// after Scale(x1, y1, x2, y2) the left edge is x1, the top edge y1, the right
// edge x2 and the bottom edge y2 (so y may grow upward).
class DrawingSurface : public Element {
public:
    enum class DrawStyle { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Transparent = 5, InsideSolid = 6 };

    DrawingSurface(QWidget *parent, QString name, int index = -1);

    void Move(double left, double top, double width, double height) override;
    void Scale(double x1, double y1, double x2, double y2);
    void SetBackColor(uint32_t ole);  // also clears, as the platform does
    void SetForeColor(uint32_t ole) { fore_ = ole; }
    void SetDrawWidth(int pixels) { drawWidth_ = std::max(1, pixels); }
    void SetDrawStyle(DrawStyle style) { drawStyle_ = style; }
    int DrawWidth() const { return drawWidth_; }

    void Cls();
    void Line(double x1, double y1, double x2, double y2, uint32_t ole);
    void FilledBox(double x1, double y1, double x2, double y2, uint32_t ole);
    void PSet(double x, double y, uint32_t ole);

    QPointF ToPixels(double x, double y) const;
    const QImage &Image() const { return image_; }
    // For a caller that lays down many ready-made pixels at once, where a painter per stroke
    // would cost more than the stroke; Changed() schedules the repaint the calls above do.
    QImage &Canvas() { return image_; }
    void Changed();

    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "PictureBox"; }

private:
    class View;
    QPen MakePen(uint32_t ole) const;
    View *view_;
    QImage image_;
    double scaleLeft_ = 0, scaleTop_ = 0, scaleWidth_ = 0, scaleHeight_ = 0;  // 0 width: pixels
    uint32_t back_ = 0x8000000F;
    uint32_t fore_ = 0x80000012;
    int drawWidth_ = 1;
    DrawStyle drawStyle_ = DrawStyle::Solid;
};

}  // namespace quorvel::frame

#pragma once

#include <frame/control.h>
#include <frame/elements/image_element.h>
#include <frame/elements/label_element.h>

#include <array>

namespace quorvel::percent {

// Five seven-segment cells without a fixed point; in percent mode a "%" label covers the
// fifth. The cells are brought up to date on every put and on every paint.
class CtlPercent : public frame::Control {
public:
    CtlPercent(const frame::ClassRow &row, IHostSite *site);

    static constexpr DispId kModeId = 0x68030000;
    static constexpr DispId kValueId = 0x68030001;

protected:
    void InitProperties() override;
    void ReadProperties(frame::PropertyReader &reader) override;
    void WriteProperties(frame::PropertyWriter &writer) override;
    void Paint(QPainter &painter) override;

private:
    void RefreshDigits();
    void UpdateUnitLabel();
    void ShowGlyph(int cell, int glyph);

    bool mode_ = false;
    float value_ = 0.0f;
    std::array<int, 5> shown_{0, 0, 0, 0, 0};  // glyph of each cell, to skip repaints
    frame::LabelElement *label1_ = nullptr;
    frame::ImageArray image2_;
    frame::ImageArray image3_;
    frame::ImageElement *image1_ = nullptr;
};

}  // namespace quorvel::percent

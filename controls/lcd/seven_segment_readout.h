#pragma once

#include <frame/control.h>
#include <frame/elements/image_element.h>

#include <array>

namespace quorvel::lcd {

// The shared body of CtlLCD and CtlLCD2_: four digit cells and a fixed point cell over the
// bevelled panel. The two classes differ only in where the cells sit and in the tenfold
// scaling of Value, which this class takes as parameters.
class SevenSegmentReadout : public frame::Control {
public:
    struct Layout {
        std::array<int, 4> digitLeft;  // twips, digit cells 0..3
        int digitTop;
        int pointLeft;
        int pointTop;
    };

    static constexpr DispId kValueId = 0x68030000;

protected:
    SevenSegmentReadout(const frame::ClassRow &row, IHostSite *site, const Layout &layout, bool tenfold);

    void ReadProperties(frame::PropertyReader &reader) override;
    void WriteProperties(frame::PropertyWriter &writer) override;

private:
    void PutValue(const Variant &v);
    Variant GetValue() const;
    void RefreshDigits();
    void BlankDigits();
    void ShowChar(int cell, std::uint8_t code);
    void ShowGlyph(int cell, int glyph);

    bool tenfold_;
    float n_ = 0.0f;                        // the shown number: Value, or ten times it
    std::array<int, 4> shown_{0, 0, 0, 0};  // glyph of each digit cell, to skip repaints
    frame::ImageArray image2_;
    frame::ImageArray image3_;
    frame::ImageElement *image1_ = nullptr;
};

}  // namespace quorvel::lcd

#include "seven_segment_readout.h"

#include "lcd_pictures.h"
#include "seven_segment_rules.h"

namespace quorvel::lcd {
namespace {

constexpr int kCellWidth = 225;
constexpr int kCellHeight = 300;
// The glyph store is never shown: it sits below the control's 555-twip height.
constexpr int kStoreTop = 600;

QString GlyphTag(int digit) { return QStringLiteral("glyph %1").arg(digit); }

}  // namespace

SevenSegmentReadout::SevenSegmentReadout(const frame::ClassRow &row, IHostSite *site, const Layout &layout,
                                         bool tenfold)
    : Control(row, site), tenfold_(tenfold) {
    // Created bottom to top: the panel, the point cell, then the digit cells, so that in the
    // two-decimal layout digit cell 2 covers the point cell's right edge.
    image1_ = AddElement<frame::ImageElement>(QStringLiteral("Image1"));
    image1_->SetStretch(true);
    image1_->SetPicture(pictures::LcdFrame(), QStringLiteral("frame"));
    image1_->Move(0, 0, row.widthTwips, row.heightTwips);

    auto *point = AddElement<frame::ImageElement>(QStringLiteral("Image2"), 4);
    point->SetPicture(pictures::LcdPointGlyph(), QStringLiteral("point"));
    point->Move(layout.pointLeft, layout.pointTop, kCellWidth, kCellHeight);
    image2_.Put(4, point);

    for (int cell = 0; cell < 4; ++cell) {
        auto *image = AddElement<frame::ImageElement>(QStringLiteral("Image2"), cell);
        image->SetPicture(pictures::LcdDigitGlyph(0), GlyphTag(0));
        image->Move(layout.digitLeft[static_cast<std::size_t>(cell)], layout.digitTop, kCellWidth, kCellHeight);
        image2_.Put(cell, image);
    }
    for (int digit = 0; digit <= 9; ++digit) {
        auto *image = AddElement<frame::ImageElement>(QStringLiteral("Image3"), digit);
        image->SetPicture(pictures::LcdDigitGlyph(digit), GlyphTag(digit));
        image->Move(digit * kCellWidth, kStoreTop, kCellWidth, kCellHeight);
        image3_.Put(digit, image);
    }

    BindGet(kValueId, [this] { return GetValue(); });
    BindPut(kValueId, [this](const Variant &v) { PutValue(v); });
}

Variant SevenSegmentReadout::GetValue() const {
    return Variant::R4(tenfold_ ? Lcd2PublicValue(n_) : n_);
}

void SevenSegmentReadout::PutValue(const Variant &v) {
    float n = v.toR4();
    if (tenfold_) {
        const auto scaled = Lcd2Tenfold(n);
        if (!scaled) {
            throw RuntimeError(err::Overflow,
                               QStringLiteral("%1: Value %2 times ten is beyond the single-precision range")
                                   .arg(QLatin1String(Row().name))
                                   .arg(static_cast<double>(n)));
        }
        n = *scaled;
    }
    n_ = n;
    // The host hears of a shown number before the digits change, of a blanked one after.
    if (LcdInRange(n_)) {
        PropertyChanged(QStringLiteral("Value"));
        RefreshDigits();
    } else {
        BlankDigits();
        PropertyChanged(QStringLiteral("Value"));
    }
}

void SevenSegmentReadout::RefreshDigits() {
    if (!LcdInRange(n_)) {
        BlankDigits();
        return;
    }
    const QString text = LcdText(n_);
    // Character 4 is the separator; the fixed point cell stands for it.
    ShowChar(0, static_cast<std::uint8_t>(text.at(0).unicode()));
    ShowChar(1, static_cast<std::uint8_t>(text.at(1).unicode()));
    ShowChar(2, static_cast<std::uint8_t>(text.at(2).unicode()));
    ShowChar(3, static_cast<std::uint8_t>(text.at(4).unicode()));
}

void SevenSegmentReadout::BlankDigits() {
    for (int cell = 0; cell < 4; ++cell) ShowGlyph(cell, kPointGlyph);
}

void SevenSegmentReadout::ShowChar(int cell, std::uint8_t code) {
    if (const auto glyph = GlyphForChar(code)) ShowGlyph(cell, *glyph);
}

void SevenSegmentReadout::ShowGlyph(int cell, int glyph) {
    auto &slot = shown_[static_cast<std::size_t>(cell)];
    if (slot == glyph) return;
    const frame::ImageElement &source = glyph == kPointGlyph ? image2_(4) : image3_(glyph);
    image2_(cell).SetPicture(source.Picture(), source.PictureTag());
    slot = glyph;
}

void SevenSegmentReadout::ReadProperties(frame::PropertyReader &reader) {
    // Stored already scaled, so it goes straight into N.
    n_ = reader.Read(QStringLiteral("Value")).toR4();
    RefreshDigits();
}

void SevenSegmentReadout::WriteProperties(frame::PropertyWriter &writer) {
    writer.Write(QStringLiteral("Value"), Variant::R4(n_));
}

}  // namespace quorvel::lcd

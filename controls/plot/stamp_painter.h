#pragma once

#include "chart_ops.h"

#include <frame/elements/drawing_surface.h>
#include <frame/elements/label_element.h>

#include <QRgb>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorvel::plot {

// Replays chart operations onto the picture box with the same pixels as ApplyChartOps, at a
// fraction of the cost. A step redraws the grid and blanks a column, a dozen strokes, and a
// painter per stroke (wide round caps, dash patterns) cost tens of microseconds. Here each
// stroke is drawn once by the picture box's own code onto a hidden twin, the pixels it
// covered are kept as a stamp, and later strokes of the same shape copy the stamp.
//
// A stamp is a pure function of the stroke in pixels (ends, pen width, pattern), so it cannot
// go stale: a rescale or a new size only makes strokes with new keys. Moved by whole pixels a
// stroke covers the same pixels moved alike, as long as no edge clips it and, in each
// direction it moves, it stays within one power-of-two band; so one stamp of a trace segment
// serves many columns and many heights.
class StampPainter {
public:
    StampPainter();
    ~StampPainter();
    StampPainter(const StampPainter&) = delete;
    StampPainter& operator=(const StampPainter&) = delete;

    void Apply(const ChartOps& ops, frame::DrawingSurface& surface, frame::LabelArray& labels);

private:
    enum class Kind : uint8_t { Line, Box, Point };
    struct Key {
        Kind kind;
        uint8_t width;
        uint8_t style;
        // Powers of two all x and all y lie within; -1: kept for this place only, that
        // coordinate absolute.
        int8_t band;
        int8_t yband;
        double x1, y1, x2, y2;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    // A run of covered pixels, by its place in the picture's pixel array, and the same run on
    // the `lines` - 1 lines below it (a box is one such span).
    struct Span {
        int32_t offset, length, lines;
    };
    struct Stamp {
        std::vector<Span> spans;  // in offset order
        int left = 0, right = -1;  // the columns it covers, relative like the offsets
        int top = 0, bottom = -1;  // and its lines
        int line = -1;             // offset of its one line; -1 when it covers several
        // Where, in what colour and when it was last laid: see Lay.
        uint64_t laidAt = 0;
        int laidDx = 0, laidDy = 0;
        QRgb laidPixel = 0;
    };
    // The area some stamp wrote to, and when.
    struct Written {
        uint64_t at;
        int left, right, top, bottom;
    };

    void Stroke(frame::DrawingSurface& surface, Kind kind, QPointF a, QPointF b, uint32_t ole);
    Stamp Capture(const Key& key, QPointF a, QPointF b, int width, int style, QRect area, int dx, int dy);
    void Lay(frame::DrawingSurface& surface, Stamp& stamp, int dx, int dy, uint32_t ole);
    QRgb* Pixels(frame::DrawingSurface& surface);
    QRgb PixelOf(uint32_t ole);
    void Note(int left, int right, int top, int bottom);
    void Forget();
    void MatchSize(frame::DrawingSurface& surface);

    std::unique_ptr<frame::DrawingSurface> twin_;
    QSize size_;
    // The picture's pixels and line length for the operations being applied; null until the
    // first stamp of them, and again after a clear, which makes a new picture.
    QRgb* pixels_ = nullptr;
    int stride_ = 0;
    std::unordered_map<Key, Stamp, KeyHash> stamps_;
    frame::DrawingSurface::DrawStyle style_ = frame::DrawingSurface::DrawStyle::Solid;
    struct KnownColor {
        uint32_t ole;
        QRgb pixel;
    };
    KnownColor colors_[4] = {};
    int colorsKnown_ = 0, nextColor_ = 0;
    uint64_t clock_ = 0;
    // Lays before this one may no longer be on the picture (a clear, a new size).
    uint64_t forgotAt_ = 0;
    std::vector<Written> written_;
};

}  // namespace quorvel::plot

#include "stamp_painter.h"

#include <frame/units.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quorvel::plot {

namespace {

using frame::DrawingSurface;

constexpr uint32_t kMaskOle = 0x00FFFFFF;
constexpr QRgb kMaskPixel = 0xFFFFFFFF;
constexpr QRgb kTwinBack = 0xFF000000;
// About 2 MiB at most (some 250 bytes a stamp); a steady mains needs a few hundred stamps, two
// waves sweeping 120 and 60 V about 6 700.
constexpr size_t kMaxStamps = 8192;
// A step lays about a dozen stamps; a few steps' worth of notes is plenty.
constexpr size_t kWrittenKept = 64;

size_t Mix(size_t h, double v)
{
    return (h ^ std::bit_cast<uint64_t>(v)) * 0x100000001B3ull;
}

// The blank column ahead of the pen is most of the pixels a step lays: one run of a few
// pixels on every line. Four pixels go in one store; a run of four or more ends with a store
// of its last four, which may overlap the one before.
void FillLines(QRgb* p, int length, int lines, int stride, QRgb pixel)
{
    if (length < 4) {
        for (int line = 0; line < lines; ++line, p += stride)
            for (int i = 0; i < length; ++i)
                p[i] = pixel;
        return;
    }
    using Four = QRgb __attribute__((vector_size(4 * sizeof(QRgb))));
    const Four four = {pixel, pixel, pixel, pixel};
    const int last = length - 4;
    if (length <= 12) {
        // The blank column's width: two or three stores a line, without a loop across it.
        const int middle = std::min(4, last);
        for (int line = 0; line < lines; ++line, p += stride) {
            std::memcpy(p, &four, sizeof four);
            std::memcpy(p + middle, &four, sizeof four);
            std::memcpy(p + last, &four, sizeof four);
        }
        return;
    }
    for (int line = 0; line < lines; ++line, p += stride) {
        for (int i = 0; i < last; i += 4)
            std::memcpy(p + i, &four, sizeof four);
        std::memcpy(p + last, &four, sizeof four);
    }
}

// The power of two a positive number lies within, as std::ilogb gives it for the numbers of
// a picture, from the bits rather than through a library call.
int Band(double v)
{
    return int(std::bit_cast<uint64_t>(v) >> 52) - 1023;
}

}  // namespace

size_t StampPainter::KeyHash::operator()(const Key& k) const
{
    size_t h = (size_t(k.kind) << 32) ^ (size_t(k.width) << 24) ^ (size_t(k.style) << 16) ^
               (size_t(uint8_t(k.band)) << 8) ^ size_t(uint8_t(k.yband));
    h = Mix(h * 0x9E3779B97F4A7C15ull, k.x1);
    h = Mix(h, k.y1);
    h = Mix(h, k.x2);
    return Mix(h, k.y2);
}

StampPainter::StampPainter() = default;
StampPainter::~StampPainter() = default;

void StampPainter::MatchSize(DrawingSurface& surface)
{
    const QSize size = surface.Image().size();
    if (twin_ && size_ == size)
        return;
    size_ = size;
    if (!twin_) {
        // Hidden for good, and no element of the control: it only ever draws into its picture.
        twin_ = std::make_unique<DrawingSurface>(surface.Widget(), QStringLiteral("Stamp"));
        twin_->SetVisible(false);
        twin_->SetBackColor(0);
    }
    twin_->Move(0, 0, frame::PixelsToTwips(size.width()), frame::PixelsToTwips(size.height()));
    twin_->Cls();
    // Strokes near the right edge were clipped at the old width.
    stamps_.clear();
    Forget();
}

StampPainter::Stamp StampPainter::Capture(const Key& key, QPointF a, QPointF b, int width, int style,
                                          QRect area, int dx, int dy)
{
    DrawingSurface& twin = *twin_;
    twin.SetDrawWidth(width);
    twin.SetDrawStyle(static_cast<DrawingSurface::DrawStyle>(style));
    switch (key.kind) {
    case Kind::Line: twin.Line(a.x(), a.y(), b.x(), b.y(), kMaskOle); break;
    case Kind::Box:
        // Outline in the current width, then the interior, as the picture box draws a box;
        // all in one colour, so one stamp holds the lot.
        twin.Line(a.x(), a.y(), b.x(), a.y(), kMaskOle);
        twin.Line(b.x(), a.y(), b.x(), b.y(), kMaskOle);
        twin.Line(b.x(), b.y(), a.x(), b.y(), kMaskOle);
        twin.Line(a.x(), b.y(), a.x(), a.y(), kMaskOle);
        twin.FilledBox(a.x(), a.y(), b.x(), b.y(), kMaskOle);
        break;
    case Kind::Point: twin.PSet(a.x(), a.y(), kMaskOle); break;
    }
    QImage& pixels = twin.Canvas();
    // Both pictures have the same size and format, so the same line length.
    const int stride = int(pixels.bytesPerLine() / sizeof(QRgb));
    Stamp stamp;
    int firstLine = -1, lastLine = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = area.left(); x <= area.right();) {
            if (row[x] != kMaskPixel) {
                ++x;
                continue;
            }
            const int start = x;
            while (x <= area.right() && row[x] == kMaskPixel)
                row[x++] = kTwinBack;
            const int first = start - dx, last = x - 1 - dx;
            const bool none = stamp.spans.empty();
            const int offset = (y - dy) * stride + first, length = x - start;
            if (!none && stamp.spans.back().length == length &&
                stamp.spans.back().offset + stamp.spans.back().lines * stride == offset)
                ++stamp.spans.back().lines;
            else
                stamp.spans.push_back(Span{offset, length, 1});
            stamp.left = none ? first : std::min(stamp.left, first);
            stamp.right = none ? last : std::max(stamp.right, last);
            if (firstLine < 0)
                firstLine = y;
            lastLine = y;
        }
    }
    if (firstLine < 0)
        return stamp;
    stamp.top = firstLine - dy;
    stamp.bottom = lastLine - dy;
    if (firstLine == lastLine)
        stamp.line = stamp.top * stride;
    return stamp;
}

void StampPainter::Note(int left, int right, int top, int bottom)
{
    if (written_.size() >= 2 * kWrittenKept) {
        // A stamp laid before the last note dropped cannot tell any more what covered it since.
        forgotAt_ = std::max(forgotAt_, written_[kWrittenKept - 1].at);
        written_.erase(written_.begin(), written_.begin() + kWrittenKept);
    }
    written_.push_back(Written{clock_, left, right, top, bottom});
}

void StampPainter::Forget()
{
    forgotAt_ = ++clock_;
    written_.clear();
}

void StampPainter::Lay(DrawingSurface& surface, Stamp& stamp, int dx, int dy, uint32_t ole)
{
    const QRgb pixel = PixelOf(ole);
    int from = stamp.left + dx, to = stamp.right + dx;
    const int top = stamp.top + dy, bottom = stamp.bottom + dy;
    // The grid is laid again at every step over the whole width, yet since its last time only
    // a few columns were drawn over. A stroke on one line, laid again in the same place and
    // colour, has kept its pixels everywhere but where that line was written since.
    if (stamp.line >= 0 && stamp.laidAt > forgotAt_ && stamp.laidDx == dx && stamp.laidDy == dy &&
        stamp.laidPixel == pixel) {
        int lo = to + 1, hi = from - 1;
        for (auto w = written_.rbegin(); w != written_.rend() && w->at > stamp.laidAt; ++w) {
            if (w->top <= top && top <= w->bottom) {
                lo = std::min(lo, w->left);
                hi = std::max(hi, w->right);
            }
        }
        from = std::max(from, lo);
        to = std::min(to, hi);
    }
    ++clock_;
    stamp.laidAt = clock_;
    stamp.laidDx = dx;
    stamp.laidDy = dy;
    stamp.laidPixel = pixel;
    if (from > to)
        return;
    Note(from, to, top, bottom);

    QRgb* base = Pixels(surface);
    const int stride = stride_;
    base += dy * stride + dx;
    auto span = stamp.spans.begin();
    if (stamp.line >= 0) {
        // On one line a span's offset is its column; skip those that end left of `from`.
        const int first = stamp.line + from - dx;
        span = std::partition_point(stamp.spans.begin(), stamp.spans.end(),
                                    [&](const Span& s) { return s.offset + s.length <= first; });
        const int last = stamp.line + to - dx;
        for (; span != stamp.spans.end() && span->offset <= last; ++span) {
            const int start = std::max(span->offset, first);
            const int end = std::min(span->offset + span->length - 1, last);
            std::fill(base + start, base + end + 1, pixel);
        }
        return;
    }
    for (const Span& s : stamp.spans)
        FillLines(base + s.offset, s.length, s.lines, stride, pixel);
}

QRgb StampPainter::PixelOf(uint32_t ole)
{
    // A step lays its four colours in turn, so one remembered colour would miss every time.
    for (int i = 0; i < colorsKnown_; ++i)
        if (colors_[i].ole == ole)
            return colors_[i].pixel;
    const QRgb pixel = frame::OleColorToQColor(ole).rgb();
    colors_[nextColor_] = {ole, pixel};
    nextColor_ = (nextColor_ + 1) % int(std::size(colors_));
    colorsKnown_ = std::max(colorsKnown_, nextColor_ == 0 ? int(std::size(colors_)) : nextColor_);
    return pixel;
}

QRgb* StampPainter::Pixels(DrawingSurface& surface)
{
    if (!pixels_) {
        QImage& canvas = surface.Canvas();
        pixels_ = reinterpret_cast<QRgb*>(canvas.bits());
        stride_ = int(canvas.bytesPerLine() / sizeof(QRgb));
    }
    return pixels_;
}

void StampPainter::Stroke(DrawingSurface& surface, Kind kind, QPointF a, QPointF b, uint32_t ole)
{
    const QSize size = size_;
    const int width = surface.DrawWidth();
    // Generous: a round cap, a pen's half width and a fill's rounding outward stay within it.
    const int margin = width + 2;
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    // A stroke moved by whole pixels covers the same pixels moved alike only while every x
    // (for a move sideways) or every y (for a move up or down) the painter works with stays
    // within one power-of-two band, so that its arithmetic rounds the same way at both
    // places, and while no edge of the picture clips it, since clipping works out where the
    // stroke meets the edge. Otherwise that coordinate is kept as it is: only here.
    const double lo = left - margin, hi = right + margin;
    const double ylo = top - margin, yhi = bottom + margin;
    const bool inside = lo >= 1 && hi < size.width() && ylo >= 0 && yhi < size.height();
    const int band = inside && Band(lo) == Band(hi) ? Band(lo) : -1;
    const int yband = inside && ylo >= 1 && Band(ylo) == Band(yhi) ? Band(ylo) : -1;
    const int dx = band < 0 ? 0 : int(std::floor(left));
    const int dy = yband < 0 ? 0 : int(std::floor(top));
    const Key key{kind, uint8_t(std::min(width, 255)), uint8_t(style_), int8_t(band), int8_t(yband),
                  a.x() - dx, a.y() - dy, b.x() - dx, b.y() - dy};
    auto found = stamps_.find(key);
    if (found == stamps_.end()) {
        // A trace that wanders over every value and scale would otherwise grow this forever.
        if (stamps_.size() >= kMaxStamps)
            stamps_.clear();
        // Far off the picture only the visible part is scanned; clamping keeps the ints sane.
        auto clampTo = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
        const QRect area(QPoint(clampTo(std::floor(left) - margin, 0, size.width() - 1),
                                clampTo(std::floor(top) - margin, 0, size.height() - 1)),
                         QPoint(clampTo(std::ceil(right) + margin, 0, size.width() - 1),
                                clampTo(std::ceil(bottom) + margin, 0, size.height() - 1)));
        found = stamps_.emplace(key, Capture(key, a, b, width, int(style_), area, dx, dy)).first;
    }
    Lay(surface, found->second, dx, dy, ole);
}

void StampPainter::Apply(const ChartOps& ops, DrawingSurface& surface, frame::LabelArray& labels)
{
    bool drawn = false;
    MatchSize(surface);
    pixels_ = nullptr;
    for (const auto& op : ops) {
        if (std::holds_alternative<ClearOp>(op)) {
            surface.Cls();
            pixels_ = nullptr;
            Forget();
        } else if (const auto* s = std::get_if<ScaleOp>(&op)) {
            surface.Scale(0, s->top, kSlotCount, s->bottom);
        } else if (const auto* w = std::get_if<WidthOp>(&op)) {
            surface.SetDrawWidth(w->pixels);
        } else if (const auto* st = std::get_if<StyleOp>(&op)) {
            style_ = st->style == LineStyle::DashDot ? DrawingSurface::DrawStyle::DashDot
                                                     : DrawingSurface::DrawStyle::Solid;
            surface.SetDrawStyle(style_);
        } else if (const auto* p = std::get_if<PointOp>(&op)) {
            const QPointF c = surface.ToPixels(p->x, p->y);
            Stroke(surface, Kind::Point, c, c, p->color);
            drawn = true;
        } else if (const auto* l = std::get_if<LineOp>(&op)) {
            Stroke(surface, Kind::Line, surface.ToPixels(l->x1, l->y1), surface.ToPixels(l->x2, l->y2),
                   l->color);
            drawn = true;
        } else if (const auto* b = std::get_if<BoxOp>(&op)) {
            Stroke(surface, Kind::Box, surface.ToPixels(b->x1, b->y1), surface.ToPixels(b->x2, b->y2),
                   b->color);
            drawn = true;
        } else if (const auto* c = std::get_if<LabelOp>(&op)) {
            labels(c->index).SetCaption(c->caption);
        }
    }
    if (drawn)
        surface.Changed();
}

}  // namespace quorvel::plot

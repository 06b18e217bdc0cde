/*
 * Plots recorded voltage and load readings over a time range in a Qt Charts window and keeps the
 * view current. ShowLast and ShowRange decide whether a timer re-reads the span. Load reads the
 * store on a pool thread and queues the result back to the GUI thread, where Draw rebuilds every
 * series, the axes and the shaded spans. A generation counter and a shared alive flag drop results
 * that belong to a superseded load or to a destroyed window. A rubber-band drag changes the time
 * axis, which OnZoomed turns into a fresh read of that stretch, and pointer moves fill the value
 * line from the shown data.
 */
#include "history_window.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "history/history_export.h"
#include "history/history_store.h"

namespace kestrin {

namespace {

using history::ChartData;
using history::ChartSpan;
using history::kReadings;

// Wall-clock milliseconds since the epoch, the same scale as the rows' timeMs and
// QDateTime::fromMSecsSinceEpoch.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A reading goes on the load axis when its column name starts with "io"; Draw puts every other
// reading on the volt axis.
bool IsLoad(int reading) { return QString::fromLatin1(kReadings[reading].column).startsWith("io"); }

// The column's prefix picks the hue and the digit at the end of the column name darkens it, so the
// phases of one kind share a hue. For example, a "vi" column ending in 2 gets value 255 - 120 =
// 135. Columns with none of the three prefixes get the fixed orange.
QColor LineColour(int reading)
{
    const QString c = QString::fromLatin1(kReadings[reading].column);
    const int phase = c.back().digitValue();
    if (c.startsWith("vi"))
        return QColor::fromHsv(210, 255, 255 - 60 * phase);
    if (c.startsWith("vo"))
        return QColor::fromHsv(120, 255, 200 - 50 * phase);
    if (c.startsWith("io"))
        return QColor::fromHsv(290, 200, 230 - 60 * phase);
    return QColor(230, 130, 0);  // battery
}

// Shows the values under the pointer as it moves over the plot.
class PointerChartView : public QChartView {
public:
    // Mouse tracking makes move events arrive with no button held, so the value line updates while
    // the pointer only hovers.
    PointerChartView(QChart* chart, std::function<void(QPointF)> moved)
        : QChartView(chart), moved_(std::move(moved))
    {
        setMouseTracking(true);
    }

protected:
    // Only positions inside the plot area reach the callback. Every move is still forwarded to
    // QChartView, which keeps the rubber-band drag working.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (chart()->plotArea().contains(e->position()))
            moved_(e->position());
        QChartView::mouseMoveEvent(e);
    }

private:
    std::function<void(QPointF)> moved_;
};

}  // namespace

// Builds the chart with a time axis at the bottom, volts on the left and load percent on the
// right, plus the span buttons, the export buttons and the two labels. Nothing is read until
// ShowLast, ShowRange or Draw is called.
HistoryWindow::HistoryWindow(QString historyPath, QWidget* parent, QString ups)
    : QWidget(parent), path_(std::move(historyPath)), ups_(std::move(ups))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(ups_.isEmpty() ? QStringLiteral("Kestrin - history (%1)").arg(path_)
                                  : QStringLiteral("Kestrin - %1 - history (%2)").arg(ups_, path_));
    resize(1000, 600);

    chart_ = new QChart;
    // Without animation, each redraw after a follow-up read lands at once instead of sliding.
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setTitleText(QStringLiteral("time"));
    voltAxis_ = new QValueAxis;
    voltAxis_->setTitleText(QStringLiteral("V"));
    voltAxis_->setLabelFormat(QStringLiteral("%.0f"));
    loadAxis_ = new QValueAxis;
    loadAxis_->setTitleText(QStringLiteral("load %"));
    loadAxis_->setLabelFormat(QStringLiteral("%.0f"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(voltAxis_, Qt::AlignLeft);
    chart_->addAxis(loadAxis_, Qt::AlignRight);

    // Maps the pointer's x to a time by its share of the plot width between the axis ends. For
    // example, halfway across an axis from 0 to 3 600 000 ms asks ValuesAt for 1 800 000. The
    // max(1.0, …) keeps a zero-width plot from dividing by zero.
    view_ = new PointerChartView(chart_, [this](QPointF at) {
        const QRectF area = chart_->plotArea();
        const double share = (at.x() - area.left()) / std::max(1.0, area.width());
        const qint64 lo = timeAxis_->min().toMSecsSinceEpoch(), hi = timeAxis_->max().toMSecsSinceEpoch();
        values_->setText(ValuesAt(lo + static_cast<int64_t>(share * static_cast<double>(hi - lo))));
    });
    view_->setObjectName(QStringLiteral("HistoryChartView"));
    view_->setRenderHint(QPainter::Antialiasing, false);
    // Drag sideways to zoom into a stretch of time; the right button steps back out.
    view_->setRubberBand(QChartView::HorizontalRubberBand);

    auto* buttons = new QHBoxLayout;
    struct Span {
        const char* caption;
        int64_t ms;
    };
    // Each button shows the last span up to now and becomes the span Reset zoom returns to. The LL
    // literals keep the week and year products in 64 bits, since 365 * 86 400 000 does not fit in
    // an int.
    for (const Span& s : {Span{"Hour", 3'600'000}, Span{"Day", 86'400'000}, Span{"Week", 7 * 86'400'000LL},
                          Span{"Year", 365 * 86'400'000LL}}) {
        auto* b = new QPushButton(QString::fromLatin1(s.caption));
        b->setObjectName(QStringLiteral("Span") + QString::fromLatin1(s.caption));
        connect(b, &QPushButton::clicked, this, [this, ms = s.ms] { ShowLast(ms); });
        buttons->addWidget(b);
    }
    auto* reset = new QPushButton(QStringLiteral("Reset zoom"));
    reset->setObjectName(QStringLiteral("ResetZoom"));
    // Re-reads the last chosen span ending now, which also restarts following.
    connect(reset, &QPushButton::clicked, this, [this] { ShowLast(chosenSpanMs_); });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    auto* png = new QPushButton(QStringLiteral("Save PNG…"));
    connect(png, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save chart"), QStringLiteral("history.png"),
                                                          QStringLiteral("PNG (*.png)"));
        // An empty name means the dialog was cancelled; only a failed write reaches the status
        // line.
        if (!file.isEmpty() && !SavePng(file))
            status_->setText(QStringLiteral("Could not write %1").arg(file));
    });
    auto* csv = new QPushButton(QStringLiteral("Save CSV…"));
    connect(csv, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save rows"), QStringLiteral("history.csv"),
                                                          QStringLiteral("CSV (*.csv)"));
        QString error;
        // SaveCsv fills error with the first failing step's text.
        if (!file.isEmpty() && !SaveCsv(file, &error))
            status_->setText(error);
    });
    buttons->addWidget(png);
    buttons->addWidget(csv);

    values_ = new QLabel;
    values_->setObjectName(QStringLiteral("HistoryValues"));
    values_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long value lines wrap instead of widening the window under the operator's pointer.
    values_->setWordWrap(true);
    // The Ignored horizontal policy lets the label be narrower than its text, so it wraps.
    values_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Two lines of room are kept even for short text, so the chart does not change height as the
    // pointer moves.
    values_->setMinimumHeight(2 * values_->fontMetrics().lineSpacing());
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("HistoryStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(view_, 1);
    layout->addWidget(values_);
    layout->addWidget(status_);

    // The shading rectangles are placed from the plot area's geometry, so they are recomputed
    // whenever that area changes, for example on resize.
    connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceShading(); });
    // Range changes made by Draw itself are ignored through drawing_. Others, from a rubber-band
    // drag or a right-click zoom-out, are handled on a later event-loop pass rather than inside
    // the axis signal.
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] {
        if (!drawing_)
            QTimer::singleShot(0, this, [this] { OnZoomed(); });
    });
    // Re-reads the followed span ending at the current time, quietly, so the status line changes
    // only when the load finishes. ShowRange sets followSpanMs_ to 0 and stops the timer.
    follow_ = new QTimer(this);
    connect(follow_, &QTimer::timeout, this, [this] {
        if (followSpanMs_ > 0) {
            const int64_t now = NowMs();
            Load(now - followSpanMs_, now, /*quietly=*/true);
        }
    });
}

// Pool tasks and queued callbacks hold their own copy of alive_, so after the window is gone they
// see false even though the flag itself lives on.
HistoryWindow::~HistoryWindow() { *alive_ = false; }

void HistoryWindow::ShowLast(int64_t spanMs)
{
    // Following uses followSpanMs_, while chosenSpanMs_ survives zooming so Reset zoom can return
    // to it.
    followSpanMs_ = chosenSpanMs_ = spanMs;
    // A column of the chart is span/kColumns wide; looking more often than that shows nothing new.
    follow_->start(static_cast<int>(std::clamp<int64_t>(spanMs / kColumns, 5'000, 600'000)));
    const int64_t now = NowMs();
    Load(now - spanMs, now);
}

void HistoryWindow::ShowRange(int64_t fromMs, int64_t toMs)
{
    // A fixed range stops following; otherwise the timer would pull the view back to now.
    followSpanMs_ = 0;
    follow_->stop();
    Load(fromMs, toMs);
}

void HistoryWindow::OnZoomed()
{
    const int64_t lo = timeAxis_->min().toMSecsSinceEpoch(), hi = timeAxis_->max().toMSecsSinceEpoch();
    // The range Draw just set from loaded data.
    if (lo == shown_.fromMs && hi == shown_.toMs)
        return;
    // The range a pending load already asked for; without this check, setting the axis would start
    // a second identical read.
    if (lo == wantFrom_ && hi == wantTo_)
        return;
    // Read the zoomed stretch again: at its own scale it may have full rows to show.
    ShowRange(lo, hi);
}

// Records the wanted range, bumps generation_ and reads on the global pool using copies of the
// path, UPS and range, so the widget is not touched off the GUI thread. The result is posted to
// qApp's thread and drawn only if the window still exists and no newer Load has started. A slow
// read of an old span therefore never overwrites a newer one.
void HistoryWindow::Load(int64_t fromMs, int64_t toMs, bool quietly)
{
    wantFrom_ = fromMs;
    wantTo_ = toMs;
    const int generation = ++generation_;
    if (!quietly)
        status_->setText(QStringLiteral("Reading %1…").arg(path_));
    QPointer<HistoryWindow> self(this);
    const std::string path = path_.toStdString();
    const std::string ups = ups_.toStdString();
    auto alive = alive_;
    QThreadPool::globalInstance()->start([self, alive, path, ups, fromMs, toMs, generation] {
        auto data = std::make_shared<ChartData>();
        auto error = std::make_shared<std::string>();
        history::HistoryStore store;
        // Each read opens its own store. An empty UPS leaves the store's own choice. A failed open
        // or UPS choice yields an empty chart for the asked range, with the error text kept for
        // the status line.
        if (store.Open(path, history::HistoryStore::Mode::Read, *error) &&
            (ups.empty() || store.ChooseUps(ups, *error)))
            *data = history::LoadChart(store, fromMs, toMs, kColumns, *error);
        else
            *data = ChartData{fromMs, toMs, {}, {}, false, 0};
        QMetaObject::invokeMethod(
            qApp,
            [self, alive, data, error, generation] {
                // A mismatched generation means a newer Load has started, and only that one's
                // result is drawn.
                if (!*alive || !self || generation != self->generation_)
                    return;
                // Counted only for loads that are actually drawn, and before Draw, so LoadsDone
                // never includes a dropped result.
                ++self->loadsDone_;
                self->Draw(std::move(*data));
                const auto at = [](int64_t ms) {
                    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                };
                // Uses shown_ after Draw, i.e. the range the loader returned, in local time. On
                // error the store's message is shown as it is.
                self->status_->setText(error->empty() ? QStringLiteral("%1 to %2: %3 rows")
                                                            .arg(at(self->shown_.fromMs), at(self->shown_.toMs))
                                                            .arg(self->shown_.rows)
                                                      : QString::fromStdString(*error));
            },
            Qt::QueuedConnection);
    });
}

// Replaces everything drawn. Each non-empty segment of a line becomes one mean line series and,
// when bands is set, a translucent min–max area under it, so gaps between segments show as breaks.
// Only a reading's first segment keeps a legend entry and bands get none, so each reading is
// listed once.
void HistoryWindow::Draw(ChartData data)
{
    // Marks the axis changes below as Draw's own, so rangeChanged does not start another load.
    drawing_ = true;
    shown_ = std::move(data);
    chart_->removeAllSeries();
    double highestVolts = 10, highestLoad = 100;
    for (const history::ChartLine& line : shown_.lines) {
        QValueAxis* axis = IsLoad(line.reading) ? loadAxis_ : voltAxis_;
        const QColor colour = LineColour(line.reading);
        bool first = true;
        for (const auto& segment : line.segments) {
            if (segment.empty())
                continue;
            QList<QPointF> mean, lo, hi;
            mean.reserve(segment.size());
            for (const history::ChartPoint& p : segment) {
                mean.append({static_cast<double>(p.timeMs), p.mean});
                (axis == loadAxis_ ? highestLoad : highestVolts) =
                    std::max(axis == loadAxis_ ? highestLoad : highestVolts, p.max);
                if (shown_.bands) {
                    lo.append({static_cast<double>(p.timeMs), p.min});
                    hi.append({static_cast<double>(p.timeMs), p.max});
                }
            }
            if (shown_.bands) {
                auto* upper = new QLineSeries;
                auto* lower = new QLineSeries;
                upper->replace(hi);
                lower->replace(lo);
                auto* band = new QAreaSeries(upper, lower);
                // The edge series become children of the band, so deleting the band on the next
                // removeAllSeries frees them too.
                upper->setParent(band);
                lower->setParent(band);
                QColor fill = colour;
                fill.setAlpha(60);
                band->setBrush(fill);
                band->setPen(Qt::NoPen);
                chart_->addSeries(band);
                band->attachAxis(timeAxis_);
                band->attachAxis(axis);
                for (QLegendMarker* m : chart_->legend()->markers(band))
                    m->setVisible(false);
            }
            auto* series = new QLineSeries;
            series->setName(QString::fromLatin1(kReadings[line.reading].label));
            series->setPen(QPen(colour, 1.5));
            series->replace(mean);
            chart_->addSeries(series);
            series->attachAxis(timeAxis_);
            series->attachAxis(axis);
            // Later segments of the same reading keep its colour and name but show no second
            // legend entry.
            if (!first)
                for (QLegendMarker* m : chart_->legend()->markers(series))
                    m->setVisible(false);
            first = false;
        }
    }
    // The time axis spans the loaded range, not the first and last rows, so an empty stretch still
    // shows at full width.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(shown_.fromMs), QDateTime::fromMSecsSinceEpoch(shown_.toMs));
    const int64_t span = shown_.toMs - shown_.fromMs;
    // Labels show seconds for ranges up to ten minutes, minutes up to two days, and month and day
    // beyond that.
    timeAxis_->setFormat(span <= 600'000            ? QStringLiteral("HH:mm:ss")
                         : span <= 2 * 86'400'000LL ? QStringLiteral("HH:mm")
                                                    : QStringLiteral("MM-dd"));
    // The top is 10 % above the highest max, rounded up to a multiple of 50 V. For example, 235 V
    // gives ceil(5.17) = 6, so the axis runs 0–300. With the floor of 10 V the volt axis is at
    // least 0–50, and the load axis at least 0–110.
    voltAxis_->setRange(0, std::ceil(highestVolts * 1.1 / 50) * 50);
    loadAxis_->setRange(0, std::ceil(highestLoad * 1.1 / 10) * 10);
    drawing_ = false;
    // Placed after the axes are final, because the rectangles are computed from the axis range.
    PlaceShading();
}

// Deletes the previous rectangles and adds one per shown span, mapping times linearly onto the
// plot area and clamping them to its edges. For example, with an axis of 0–1 000 000 ms and a plot
// starting at x=50 with width 700, a span from 250 000 to 500 000 covers x 225 to 400. Each
// rectangle is at least one pixel wide, and data(0) names its kind.
void HistoryWindow::PlaceShading()
{
    for (QGraphicsRectItem* item : shading_)
        delete item;
    shading_.clear();
    const QRectF area = chart_->plotArea();
    const double lo = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
    const double hi = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
    // Nothing to place before the first layout or while the axis range is empty.
    if (hi <= lo || area.width() <= 0)
        return;
    const auto x = [&](int64_t t) {
        return area.left() + std::clamp((static_cast<double>(t) - lo) / (hi - lo), 0.0, 1.0) * area.width();
    };
    for (const ChartSpan& span : shown_.spans) {
        const double left = x(span.fromMs), right = std::max(x(span.toMs), left + 1.0);
        auto* item = new QGraphicsRectItem(QRectF(left, area.top(), right - left, area.height()));
        item->setData(0, span.kind == ChartSpan::MainsFailure ? QStringLiteral("mains-failure")
                                                                : QStringLiteral("link-lost"));
        item->setBrush(span.kind == ChartSpan::MainsFailure ? QColor(255, 60, 40, 50) : QColor(120, 120, 120, 70));
        item->setPen(Qt::NoPen);
        // Above the plot's background, below its grid and lines.
        item->setParentItem(chart_);
        item->setZValue(1);
        shading_.push_back(item);
    }
}

// Builds one line: the time, a tag for each shown span containing it, then for each reading the
// point nearest in time with its mean, its min–max when they differ, and its unit.
QString HistoryWindow::ValuesAt(int64_t timeMs) const
{
    QString text = QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const ChartSpan& s : shown_.spans)
        if (timeMs >= s.fromMs && timeMs < s.toMs)
            text += s.kind == ChartSpan::MainsFailure ? QStringLiteral("  [mains failure]")
                                                      : QStringLiteral("  [communication lost]");
    for (const history::ChartLine& line : shown_.lines) {
        const history::ChartPoint* best = nullptr;
        int64_t bestGap = INT64_MAX;
        for (const auto& segment : line.segments) {
            // This binary search relies on each segment being sorted by time. It finds the first
            // point at or after the time, so only that point and the one before it can be nearest.
            // At a segment's start both candidates are the same point; past its end only the
            // earlier one counts.
            auto it = std::lower_bound(segment.begin(), segment.end(), timeMs,
                                       [](const history::ChartPoint& p, int64_t t) { return p.timeMs < t; });
            for (auto c : {it, it == segment.begin() ? it : it - 1})
                if (c != segment.end() && std::llabs(c->timeMs - timeMs) < bestGap) {
                    bestGap = std::llabs(c->timeMs - timeMs);
                    best = &*c;
                }
        }
        // For a one-hour range a column is 3 000 ms, so a point more than 2 * 3 000 + 15 000 = 21
        // 000 ms away is not shown. The max with 1 keeps the column positive for a degenerate
        // range.
        const int64_t column = std::max<int64_t>(1, (shown_.toMs - shown_.fromMs) / kColumns);
        if (!best || bestGap > 2 * column + 15'000)
            continue;  // nothing read near here: say nothing rather than a stale value
        const history::Reading& r = kReadings[line.reading];
        text += QStringLiteral("  %1 %2").arg(QString::fromLatin1(r.label)).arg(best->mean, 0, 'f', 0);
        if (best->max > best->min)
            text += QStringLiteral(" (%1–%2)").arg(best->min, 0, 'f', 0).arg(best->max, 0, 'f', 0);
        text += QString::fromLatin1(r.unit);
    }
    return text;
}

// Captures only the chart view as it is on screen, without the buttons and labels.
bool HistoryWindow::SavePng(const QString& file) const { return view_->grab().save(file, "PNG"); }

// Exports the shown range from the store itself, so the file holds the stored rows between
// shown_.fromMs and shown_.toMs rather than the plotted per-column means. Each step runs only if
// the previous one succeeded. The file is closed whenever it was opened, and a failed close after
// a successful export also fails. why keeps the first failure's text, and error may be null.
bool HistoryWindow::SaveCsv(const QString& file, QString* error) const
{
    history::HistoryStore store;
    std::string why;
    std::FILE* out = nullptr;
    bool ok = store.Open(path_.toStdString(), history::HistoryStore::Mode::Read, why) &&
              (ups_.isEmpty() || store.ChooseUps(ups_.toStdString(), why));
    if (ok && !(out = std::fopen(file.toLocal8Bit().constData(), "w"))) {
        why = "cannot write " + file.toStdString();
        ok = false;
    }
    if (ok)
        ok = history::ExportRange(store, shown_.fromMs, shown_.toMs, history::ExportFormat::Csv, out, why);
    if (out && std::fclose(out) != 0 && ok) {
        why = "cannot write " + file.toStdString();
        ok = false;
    }
    if (!ok && error)
        *error = QString::fromStdString(why);
    return ok;
}

}  // namespace kestrin

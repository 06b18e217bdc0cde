#pragma once
// The history chart: voltages and loads over a chosen span, bands where rows stand for a
// minute or more, mains failures and communication losses shaded. It reads the database on a
// pool thread and follows new rows while open.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "history/chart_series.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QValueAxis;
class QGraphicsRectItem;
class QTimer;

namespace kestrin {

class HistoryWindow : public QWidget {
public:
    static constexpr int kColumns = 1200;

    // `ups` empty: the store's first UPS (a single monitor's); otherwise that UPS of a room.
    explicit HistoryWindow(QString historyPath, QWidget* parent = nullptr, QString ups = {});
    ~HistoryWindow() override;

    // The last `spanMs` up to now, followed as new rows come.
    void ShowLast(int64_t spanMs);
    // A fixed range (zoom); not followed.
    void ShowRange(int64_t fromMs, int64_t toMs);
    // Draws data already loaded (the benchmark's entry, and the end of every load).
    void Draw(history::ChartData data);

    bool SavePng(const QString& file) const;
    bool SaveCsv(const QString& file, QString* error) const;

    const history::ChartData& Shown() const { return shown_; }
    // Loads finished since the window opened (tests wait on it).
    int LoadsDone() const { return loadsDone_; }
    QString ValuesAt(int64_t timeMs) const;

private:
    // Quietly: a follow-up read of the same span, which must not flicker the status line.
    void Load(int64_t fromMs, int64_t toMs, bool quietly = false);
    void PlaceShading();
    void OnZoomed();

    QString path_;
    QString ups_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* voltAxis_ = nullptr;
    QValueAxis* loadAxis_ = nullptr;
    QLabel* values_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* follow_ = nullptr;
    std::vector<QGraphicsRectItem*> shading_;
    history::ChartData shown_;
    int64_t followSpanMs_ = 0;            // 0 while zoomed: a fixed range is not followed
    int64_t chosenSpanMs_ = 86'400'000;  // what Reset zoom returns to
    int64_t wantFrom_ = 0, wantTo_ = 0;
    int loadsDone_ = 0;
    int generation_ = 0;
    bool drawing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrin

#pragma once
// The window's way into the history chart, a module of its own: Qt Charts is mapped only once
// the operator opens the chart.
#include <QString>
#include <QtPlugin>

class QWidget;

namespace kestrin {

class HistoryChartFactory {
public:
    virtual ~HistoryChartFactory() = default;
    // A top-level window over the history in `historyPath`, of UPS `ups` (empty: the store's
    // first); deleted when closed.
    virtual QWidget* OpenHistoryWindow(const QString& historyPath, const QString& ups, QWidget* parent) = 0;
};

}  // namespace kestrin

#define KestrinHistoryChartFactory_iid "org.kestrin.HistoryChartFactory/2"
Q_DECLARE_INTERFACE(kestrin::HistoryChartFactory, KestrinHistoryChartFactory_iid)

#pragma once
// The window's way to the history chart: a button in its status bar and Ctrl+H, so the four
// tabs keep their layout. The chart module is loaded on the first press only.
#include <QString>

#include <functional>

class QMainWindow;

namespace kestrin {

// Where the chart module is looked for: under the installation prefix, else beside the program.
QString HistoryChartModulePath();

// `historyPath` empty: the history is off, and the button says so. `watching` hears true when
// the chart opens and false when it closes. `ups`: the UPS of a room whose rows the chart shows.
void AddHistoryEntry(QMainWindow& window, const QString& historyPath,
                     const QString& modulePath = HistoryChartModulePath(),
                     std::function<void(bool open)> watching = {}, const QString& ups = {});

}  // namespace kestrin

// The module the window loads when the operator opens the history.
#include <QObject>

#include "history_chart_plugin.h"
#include "history_window.h"

namespace kestrin {

class HistoryChartPlugin : public QObject, public HistoryChartFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestrinHistoryChartFactory_iid)
    Q_INTERFACES(kestrin::HistoryChartFactory)

public:
    QWidget* OpenHistoryWindow(const QString& historyPath, const QString& ups, QWidget* parent) override
    {
        auto* window = new HistoryWindow(historyPath, parent, ups);
        // Qt::Window makes it a top-level window of its own while the parent still owns it, so it
        // is also destroyed with the parent if it is not closed first.
        window->setWindowFlag(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Read as milliseconds, like the times the chart tool passes, 86'400'000 spans 24 hours.
        window->ShowLast(86'400'000);
        window->show();
        return window;
    }
};

}  // namespace kestrin

#include "history_chart_plugin.moc"

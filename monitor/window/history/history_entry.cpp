/*
 * Finds the history chart module on disk and puts a status-bar button and a Ctrl+H shortcut on a
 * main window to open it. The module is loaded with QPluginLoader only when the operator asks for
 * it. At most one chart window is open at a time, and a second press raises the window already
 * shown. An optional callback hears when that window opens and when it is destroyed.
 */
#include "history_entry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QPluginLoader>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

#include "history_chart_plugin.h"

namespace kestrin {

#ifndef KESTRIN_BIN_TO_LIB
#define KESTRIN_BIN_TO_LIB "../lib"
#endif

QString HistoryChartModulePath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString installed =
        dir + QStringLiteral("/" KESTRIN_BIN_TO_LIB "/kestrin/kestrin-history-chart.so");
    // The installed location, KESTRIN_BIN_TO_LIB below the executable's folder, is preferred, and
    // canonicalFilePath resolves its ".." steps. Otherwise the module is looked for beside the
    // executable.
    return QFileInfo::exists(installed) ? QFileInfo(installed).canonicalFilePath()
                                        : dir + QStringLiteral("/kestrin-history-chart.so");
}

void AddHistoryEntry(QMainWindow& window, const QString& historyPath, const QString& modulePath,
                     std::function<void(bool open)> watching, const QString& ups)
{
    auto* button = new QToolButton(&window);
    button->setObjectName(QStringLiteral("HistoryButton"));
    button->setText(QStringLiteral("历史 History"));
    button->setAutoRaise(true);
    window.statusBar()->addPermanentWidget(button);
    // Without a history path the button stays on the status bar, disabled, and nothing is
    // connected to it.
    if (historyPath.isEmpty()) {
        button->setEnabled(false);
        button->setToolTip(QStringLiteral("No readings history is kept (--no-history)"));
        return;
    }
    button->setToolTip(QStringLiteral("Readings history as a chart (Ctrl+H)"));
    // The button and the shortcut each get a copy of this lambda. The shared pointer makes both
    // copies see the same window, and the QPointer turns null once that window is destroyed.
    auto open = [&window, historyPath, modulePath, watching, ups,
                 shown = std::make_shared<QPointer<QWidget>>()] {
        if (*shown) {
            (*shown)->raise();
            (*shown)->activateWindow();
            return;
        }
        QPluginLoader loader(modulePath);
        auto* factory = qobject_cast<HistoryChartFactory*>(loader.instance());
        if (!factory) {
            window.statusBar()->showMessage(
                QStringLiteral("History chart unavailable: %1").arg(loader.errorString()), 15000);
            return;
        }
        *shown = factory->OpenHistoryWindow(historyPath, ups, &window);
        if (*shown && watching) {
            watching(true);
            QObject::connect(*shown, &QObject::destroyed, &window, [watching] { watching(false); });
        }
    };
    QObject::connect(button, &QToolButton::clicked, &window, open);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, open);
}

}  // namespace kestrin

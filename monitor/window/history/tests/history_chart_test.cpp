// The history chart as the operator gets it: the window's button loads the module, and the
// chart shows a scenario's mains failure shaded. Rendered offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "history_entry.h"

namespace kestrin {
namespace {

QString Build(const char* path) { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/" + path; }

bool QtChartsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Charts");
}

// The chart's plot area in scene coordinates, read as a property: no Qt Charts types here.
QRectF PlotArea(QGraphicsView* view)
{
    for (QGraphicsItem* item : view->scene()->items())
        if (QGraphicsObject* o = item->toGraphicsObject(); o && o->inherits("QChart"))
            return o->mapRectToScene(o->property("plotArea").toRectF());
    return {};
}

// A drag with the left button, as the operator zooms.
void Drag(QGraphicsView* view, QPoint from, QPoint to)
{
    QWidget* port = view->viewport();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), port->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(port, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

template <class Predicate>
bool WaitUntil(Predicate done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A history written by the real monitor on the simulator playing an outage.
QString RecordOutage(const QTemporaryDir& dir)
{
    const QString history = dir.filePath("history.sqlite");
    QProcess monitor;
    monitor.start(Build("monitor/kestrin"),
                  {"--headless", "--simulate",
                   qEnvironmentVariable("KESTRIN_SOURCE_DIR") + "/monitor/history/tests/data/outage.scenario",
                   "--poll-ms", "100", "--refresh-ms", "100", "--no-event-log", "--history", history,
                   "--history-batch-seconds", "1"});
    QByteArray out;
    WaitUntil([&] {
        monitor.waitForReadyRead(20);
        out += monitor.readAllStandardOutput();
        // The mains are back after the silence: the whole outage is recorded.
        const qsizetype lost = out.indexOf("  通讯异常", out.indexOf("  通讯正常"));
        return lost >= 0 && out.indexOf("  输入电压正常", lost) >= 0;
    });
    monitor.write("quit\n");
    monitor.waitForFinished(5000);
    return history;
}

TEST(HistoryChart, ButtonLoadsTheModuleAndTheChartShadesTheScenariosFailure)
{
    QTemporaryDir dir;
    const QString history = RecordOutage(dir);
    ASSERT_TRUE(QFile::exists(history));

    QMainWindow window;
    AddHistoryEntry(window, history, Build("monitor/kestrin-history-chart.so"));
    window.show();
    auto* button = window.statusBar()->findChild<QToolButton*>(QStringLiteral("HistoryButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(QtChartsMapped()) << "the window must not carry Qt Charts before the chart is opened";

    button->click();
    QWidget* chart = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "HistoryWindow")
            chart = w;
    ASSERT_NE(chart, nullptr) << window.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(QtChartsMapped());
    auto* status = chart->findChild<QLabel*>(QStringLiteral("HistoryStatus"));
    ASSERT_TRUE(WaitUntil([&] { return status->text().endsWith(" rows"); })) << status->text().toStdString();

    auto* view = chart->findChild<QGraphicsView*>(QStringLiteral("HistoryChartView"));
    ASSERT_NE(view, nullptr);
    // The outage took seconds: look at the last hour, then drag over its last minute.
    chart->findChild<QPushButton*>(QStringLiteral("SpanHour"))->click();
    ASSERT_TRUE(WaitUntil([&] { return status->text().endsWith(" rows"); })) << status->text().toStdString();
    QApplication::processEvents();
    const QRect plot = view->mapFromScene(PlotArea(view)).boundingRect();
    const QString hourStatus = status->text();
    Drag(view, QPoint(plot.right() - 16, plot.center().y()), QPoint(plot.right() + 10, plot.center().y()));
    // The zoomed stretch is read again: its own range and rows.
    ASSERT_TRUE(WaitUntil([&] { return status->text().endsWith(" rows") && status->text() != hourStatus; }))
        << status->text().toStdString();
    QApplication::processEvents();

    QRectF failure, lost;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (item->data(0) == "mains-failure")
            failure = static_cast<QGraphicsRectItem*>(item)->rect();
        if (item->data(0) == "link-lost")
            lost = static_cast<QGraphicsRectItem*>(item)->rect();
    }
    ASSERT_FALSE(failure.isEmpty()) << "no shaded mains failure; " << status->text().toStdString();
    ASSERT_FALSE(lost.isEmpty()) << "no shaded communication loss";
    EXPECT_LE(failure.left(), lost.left()) << "the failure began before the UPS went silent";

    // The shade is in the picture, not only in the scene: a reddish column at the failure.
    const QImage image = view->grab().toImage();
    const QPoint at = view->mapFromScene(failure.center());
    int reddish = 0;
    for (int y = static_cast<int>(view->mapFromScene(failure.topLeft()).y()) + 2;
         y < view->mapFromScene(failure.bottomLeft()).y() - 2; ++y) {
        const QColor c = image.pixelColor(at.x(), y);
        reddish += c.red() > 235 && c.red() - c.green() > 20 && c.red() - c.blue() > 20;
    }
    EXPECT_GT(reddish, failure.height() / 2) << "the failure is not shaded on screen";

    // Values under the pointer name the failure.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    const QString values = chart->findChild<QLabel*>(QStringLiteral("HistoryValues"))->text();
    EXPECT_TRUE(values.contains("[mains failure]")) << values.toStdString();

    // Reset zoom goes back to the span chosen last: the hour.
    const QString zoomed = status->text();
    chart->findChild<QPushButton*>(QStringLiteral("ResetZoom"))->click();
    ASSERT_TRUE(WaitUntil([&] { return status->text().endsWith(" rows") && status->text() != zoomed; }));
    const QStringList ends = status->text().section(':', 0, -2).split(" to ");
    ASSERT_EQ(ends.size(), 2) << status->text().toStdString();
    const auto when = [](const QString& t) { return QDateTime::fromString(t.trimmed(), "yyyy-MM-dd HH:mm:ss"); };
    EXPECT_EQ(when(ends[0]).secsTo(when(ends[1])), 3600) << status->text().toStdString();

    // A second press brings the open chart forward instead of opening another.
    button->click();
    int charts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        charts += w->objectName() == "HistoryWindow" && w->isVisible();
    EXPECT_EQ(charts, 1);
}

TEST(HistoryChart, WithoutHistoryTheButtonSaysSo)
{
    QMainWindow window;
    AddHistoryEntry(window, QString(), Build("monitor/kestrin-history-chart.so"));
    auto* button = window.statusBar()->findChild<QToolButton*>(QStringLiteral("HistoryButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->toolTip().contains("--no-history"));
}

}  // namespace
}  // namespace kestrin

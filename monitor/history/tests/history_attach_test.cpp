// Rows reach the file while the chart is open, without waiting out the minute's batch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "core/monitor_driver.h"
#include "history/history_attach.h"
#include "history/history_store.h"
#include "temp_folder.h"
#include "sources/serial/serial_port_source.h"

namespace kestrin::history {
namespace {

size_t RowsIn(const std::string& path)
{
    HistoryStore store;
    std::string error;
    size_t rows = 0;
    if (store.Open(path, HistoryStore::Mode::Read, error))
        store.Read(0, INT64_MAX, [&](const StoredRow&) { ++rows; }, error);
    return rows;
}

// Runs the monitor for `ms`, or until `done`.
template <class Done>
bool RunFor(int ms, Done done)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
    }
    return false;
}

TEST(HistoryAttach, RowsReachTheFileWithinSecondsOnlyWhileTheChartIsOpen)
{
    int argc = 1;
    char name[] = "history_attach_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testing::TempFolder dir;
    const std::string path = dir / "history.sqlite";
    // A port that is not there still refreshes, and every refresh is a row (saying so).
    MonitorDriver driver(std::make_unique<SerialPortSource>(QString::fromStdString(dir / "no-such-port")), 100, 100);
    ASSERT_TRUE(AttachHistory(driver, {false, false, path, "", "", "60"}));
    driver.Start();

    RunFor(1500, [] { return false; });
    EXPECT_EQ(RowsIn(path), 0u) << "a minute's batch was written early";

    WatchHistory(driver, true);
    // The rows held so far go at once; later ones within the watched batch.
    ASSERT_TRUE(RunFor(3000, [&] { return RowsIn(path) >= 10; })) << RowsIn(path);
    const size_t opened = RowsIn(path);
    ASSERT_TRUE(RunFor(kWatchedBatchMs + 3000, [&] { return RowsIn(path) > opened + 20; })) << RowsIn(path);

    WatchHistory(driver, false);
    RunFor(kWatchedBatchMs + 200, [] { return false; });  // a batch begun while watched may close
    const size_t closed = RowsIn(path);
    RunFor(kWatchedBatchMs + 1000, [] { return false; });
    EXPECT_EQ(RowsIn(path), closed) << "closed, the chart's few-second batches must stop";
    driver.Stop();
}

}  // namespace
}  // namespace kestrin::history

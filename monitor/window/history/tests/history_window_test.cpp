// The chart window's own exports: the shown range as CSV and as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <tuple>

#include "history/history_store.h"
#include "history/time_text.h"
#include "history_window.h"

namespace kestrin {
namespace {

using namespace history;

// Writes 100 rows, shows a fixed range, then checks the row count, the CSV's lines, a failing CSV
// path and the PNG.
TEST(HistoryWindow, SavesTheShownRangeAsCsvAndPng)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    constexpr int64_t kT0 = 1'765'000'000'000;
    {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error)) << error;
        std::vector<HistoryRow> rows(100);
        for (int i = 0; i < 100; ++i) {
            // Row i lies at kT0 + 2 i seconds, and rows 5, 15, 25 … are link-lost rows left
            // without values.
            rows[i].timeMs = kT0 + i * 2000;
            rows[i].link = i % 10 == 5 ? LinkState::Lost : LinkState::Ok;
            if (rows[i].link == LinkState::Ok)
                rows[i].values.fill(200 + i);
        }
        ASSERT_TRUE(store.Append(rows, error)) << error;
    }
    HistoryWindow window(QString::fromStdString(path));
    window.resize(800, 500);
    window.show();
    // The end falls between rows 29 and 30. The lost rows 15 and 25 still count, giving 20 rows.
    window.ShowRange(kT0 + 20'000, kT0 + 59'000);  // rows 10 to 29
    QDeadlineTimer deadline(10000);
    // ShowRange starts no timer, so exactly one load is expected. Processing events lets its
    // queued result be drawn.
    while (window.LoadsDone() == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window.LoadsDone(), 1);
    EXPECT_EQ(window.Shown().rows, 20u);

    QString error;
    const QString csv = dir.filePath("shown.csv");
    ASSERT_TRUE(window.SaveCsv(csv, &error)) << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 21) << "the header and the twenty shown rows";
    // The export's first and last rows match the range's ends as FormatUtc writes them, so the CSV
    // covers the drawn range and no more.
    EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(FormatUtc(kT0 + 20'000))));
    EXPECT_TRUE(lines[20].startsWith(QString::fromStdString(FormatUtc(kT0 + 58'000))));

    // The folder does not exist, so the file cannot be opened after the store has opened, and the
    // error carries the cannot-write text.
    EXPECT_FALSE(window.SaveCsv(dir.filePath("no/such/folder/x.csv"), &error));
    EXPECT_TRUE(error.contains("cannot write")) << error.toStdString();

    const QString png = dir.filePath("shown.png");
    ASSERT_TRUE(window.SavePng(png));
    const QImage image(png);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 400);
}

// Shows the last hour holding one row 30 s old, appends another row while the window is open, and
// waits for the follow timer's quiet re-read to include it.
TEST(HistoryWindow, FollowsNewRowsWhileShowingTheLastHour)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    using namespace std::chrono;
    const auto now = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
    // Each append opens and closes its own store, so the write is complete before the window's
    // next read.
    const auto append = [&](int64_t t) {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error)) << error;
        HistoryRow row;
        row.timeMs = t;
        row.link = LinkState::Ok;
        row.values.fill(220);
        ASSERT_TRUE(store.Append({row}, error)) << error;
    };
    append(now() - 30'000);
    HistoryWindow window(QString::fromStdString(path));
    window.ShowLast(3'600'000);
    QDeadlineTimer first(10000);
    while (window.LoadsDone() == 0 && !first.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window.Shown().rows, 1u);

    append(now());  // a batch written while the chart is open
    // For an hour the follow timer fires every 5 000 ms, so this wait spans several re-reads.
    QDeadlineTimer deadline(15000);
    while (window.Shown().rows < 2 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window.Shown().rows, 2u) << "the new row never showed";
}

// A room keeps every UPS's rows in one store: each UPS's chart and export are its own rows, and
// a UPS without rows yet says so instead of showing another's.
TEST(HistoryWindow, ShowsTheRowsOfItsOwnUpsOfARoom)
{
    // Two UPSes write different row counts and values into one store. Each case opens a window for
    // one UPS and checks its row count and that every exported row carries that UPS's value.
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    constexpr int64_t kT0 = 1'765'000'000'000;
    {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path, HistoryStore::Mode::Write, error, nullptr, "left")) << error;
        for (const auto& [ups, count, volts] : {std::tuple{"left", 30, 350}, std::tuple{"right", 12, 175}}) {
            std::vector<HistoryRow> rows(count);
            for (int i = 0; i < count; ++i) {
                rows[i].timeMs = kT0 + i * 2000;
                rows[i].link = LinkState::Ok;
                rows[i].values.fill(volts);
            }
            ASSERT_TRUE(store.Append(ups, rows, error)) << error;
        }
    }
    const struct {
        const char* ups;
        size_t rows;
        const char* value;  // in every row of the export
    } cases[] = {{"", 30, ",350"}, {"left", 30, ",350"}, {"right", 12, ",175"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ups);
        HistoryWindow window(QString::fromStdString(path), nullptr, QString::fromLatin1(c.ups));
        // The range reaches past the last row of either UPS; left's last row is at kT0 + 58 000.
        window.ShowRange(kT0, kT0 + 100'000);
        QDeadlineTimer deadline(10000);
        while (window.LoadsDone() == 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(window.LoadsDone(), 1);
        EXPECT_EQ(window.Shown().rows, c.rows);
        QString error;
        const QString csv = dir.filePath(QStringLiteral("%1.csv").arg(c.ups));
        ASSERT_TRUE(window.SaveCsv(csv, &error)) << error.toStdString();
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(static_cast<size_t>(lines.size()), c.rows + 1);
        for (int i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].contains(QLatin1String(c.value))) << lines[i].toStdString();
    }
    // A UPS with no rows makes SaveCsv fail with an error that names it.
    HistoryWindow none(QString::fromStdString(path), nullptr, QStringLiteral("spare"));
    QString error;
    EXPECT_FALSE(none.SaveCsv(dir.filePath("spare.csv"), &error));
    EXPECT_TRUE(error.contains("spare")) << error.toStdString();
}

}  // namespace
}  // namespace kestrin

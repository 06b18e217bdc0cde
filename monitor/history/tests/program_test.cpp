// The real monitor on the built-in simulator, with its event log file and history: what a
// crash, a restart or a second monitor leaves on disk.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>

#include "temp_folder.h"

namespace kestrin::history {
namespace {

using testing::TempFolder;

// qEnvironmentVariable gives an empty string for an unset variable, so without KESTRIN_BUILD_DIR
// this becomes "/monitor/kestrin".
QString Program() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }
QString Scenario()
{
    return qEnvironmentVariable("KESTRIN_SOURCE_DIR") + "/monitor/history/tests/data/outage.scenario";
}

// Owns one monitor process started headless on the simulated scenario. It gathers standard output
// into whole lines and standard error as text, and kills the process on destruction if it is still
// running.
class Monitor {
public:
    explicit Monitor(QStringList args)
    {
        // The fixed options come first and the caller's options after them.
        args = QStringList{"--headless", "--simulate", Scenario(), "--poll-ms", "100", "--refresh-ms", "100"} + args;
        process_.start(Program(), args);
        started_ = process_.waitForStarted(5000);
    }
    ~Monitor()
    {
        // Kills a monitor still running when a test ends early on a failed assertion, so no
        // process outlives the test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool Started() const { return started_; }
    qint64 Pid() const { return process_.processId(); }
    // On Unix QProcess::kill sends SIGKILL, so the monitor gets no chance to flush or close
    // anything.
    void Kill()
    {
        process_.kill();
        process_.waitForFinished(2000);
    }
    bool Quit()
    {
        // Asks the monitor to stop through its standard input; success needs both an exit within
        // 5000 ms and exit code 0.
        process_.write("quit\n");
        return process_.waitForFinished(5000) && process_.exitCode() == 0;
    }
    // Waits for a standard-output line ending with `message` at or after line `from`; the
    // index after it, or 0 on timeout or exit.
    int WaitForLine(const QString& message, int from = 0, int ms = 8000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            Collect();
            // Rescans from `from` on every round, so a line that arrived before the call is still
            // found.
            for (int i = from; i < lines_.size(); ++i)
                if (lines_[i].endsWith(message))
                    return i + 1;
            // Output is collected before the exit check, so lines printed just before the process
            // ended still count.
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return 0;
            // Waits at most 10 ms for more output, so the deadline is checked often.
            process_.waitForReadyRead(10);
        }
    }
    QStringList Lines()
    {
        Collect();
        return lines_;
    }
    QString Errors()
    {
        Collect();
        return errors_;
    }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    // Moves each complete line from partial_ into lines_ and keeps any text after the last newline
    // for the next call. For example, "ab\ncd" yields the line "ab" and leaves "cd" waiting for
    // its newline.
    void Collect()
    {
        partial_ += QString::fromUtf8(process_.readAllStandardOutput());
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        qsizetype nl;
        while ((nl = partial_.indexOf('\n')) >= 0) {
            lines_.append(partial_.left(nl));
            partial_.remove(0, nl + 1);
        }
    }
    QProcess process_;
    bool started_ = false;
    QString partial_, errors_;
    QStringList lines_;
};

// Drops the empty piece that a trailing newline leaves, so "a\nb\n" gives {"a", "b"}. A file that
// cannot be opened gives an empty list.
QStringList FileLines(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// `kestrin history` as an operator runs it, CSV split into cells.
std::vector<QStringList> ExportCsv(const std::string& history, int& code, QString& errors)
{
    QProcess p;
    // --from -1h counts back an hour from when the export runs. Empty lines are skipped, so a
    // trailing newline adds no row.
    p.start(Program(), {"history", "--history", QString::fromStdString(history), "--from", "-1h", "--csv"});
    p.waitForFinished(10000);
    code = p.exitCode();
    errors = QString::fromUtf8(p.readAllStandardError());
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.split(','));
    return rows;
}

TEST(Program, HistoryRefusesABadTimeWithTheAcceptedForms)
{
    QProcess p;
    // A time the parser refuses must give exit code 2, nothing on standard output, and the
    // accepted forms on standard error.
    p.start(Program(), {"history", "--from", "last tuesday"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(p.readAllStandardError().contains("--from 'last tuesday' is not a time; accepted: YYYY-MM-DD"));
}

TEST(Program, EveryPrintedLineIsInTheFileEvenAfterSigkill)
{
    TempFolder dir;
    // --no-history limits the run to the event log file.
    Monitor m({"--event-log", QString::fromStdString(dir / "events.log"), "--no-history"});
    ASSERT_TRUE(m.Started());
    // Waits until the scenario has printed event lines, so there is something to compare after the
    // kill.
    ASSERT_TRUE(m.WaitForLine("  输入电压异常")) << m.Errors().toStdString();
    m.Kill();  // SIGKILL: nothing of the monitor's runs after this
    // Lines are gathered after the kill, so they hold everything the monitor printed before it
    // died, and each must already be in the file.
    const QStringList printed = m.Lines();
    const QStringList kept = FileLines(dir / "events.log");
    ASSERT_FALSE(printed.isEmpty());
    for (const QString& line : printed)
        EXPECT_TRUE(kept.contains(line)) << "printed but not on disk: " << line.toStdString();
}

TEST(Program, FileAndHistoryCarryOnAcrossARestart)
{
    TempFolder dir;
    // Both runs use the same two files. One-second history batches let rows reach disk within the
    // short waits of the second run.
    const QStringList files = {"--event-log", QString::fromStdString(dir / "events.log"), "--history",
                               QString::fromStdString(dir / "history.sqlite"), "--history-batch-seconds", "1"};
    QStringList firstRun;
    {
        Monitor m(files);
        ASSERT_TRUE(m.Started());
        // Mains back after the silence: the whole outage has been seen.
        int at = m.WaitForLine("  通讯正常");
        // Each message must appear after the previous one, starting after the first match awaited
        // above. `at` carries the index forward, and the 0 that WaitForLine returns on timeout
        // fails the assertion.
        for (const char* next : {"  输入电压异常", "  通讯异常", "  通讯正常", "  输入电压正常"})
            ASSERT_GT(at = m.WaitForLine(QString::fromUtf8(next), at), 0) << next << m.Errors().toStdString();
        ASSERT_TRUE(m.Quit()) << m.Errors().toStdString();
        firstRun = m.Lines();
    }
    int code = 0;
    QString errors;
    // The first run's export is the baseline: later exports must be longer and keep these rows
    // unchanged.
    const std::vector<QStringList> before = ExportCsv(dir / "history.sqlite", code, errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    ASSERT_GT(before.size(), 10u);

    {
        Monitor m(files);
        ASSERT_TRUE(m.Started());
        ASSERT_TRUE(m.WaitForLine("  通讯正常")) << m.Errors().toStdString();
        // Leaves time for at least one one-second batch to be written before exporting.
        QThread::msleep(1500);
        // The export reads while the monitor writes, and sees the batches written so far.
        const std::vector<QStringList> meanwhile = ExportCsv(dir / "history.sqlite", code, errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_GT(meanwhile.size(), before.size());
        ASSERT_TRUE(m.Quit()) << m.Errors().toStdString();
        EXPECT_EQ(FileLines(dir / "events.log"), firstRun + m.Lines()) << "appended, nothing lost";
    }
    const std::vector<QStringList> after = ExportCsv(dir / "history.sqlite", code, errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    ASSERT_GT(after.size(), before.size());
    // Rows are compared by position, so the first run's rows must stay first and unchanged in the
    // export.
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << "row " << i << " of the first run changed";

    // The outage as the CSV tells it: on battery with the sagging input, then a gap.
    const QStringList& header = after[0];
    // Columns are looked up by header name, so the checks do not depend on column order.
    const auto col = [&](const char* name) { return header.indexOf(QString::fromLatin1(name)); };
    ASSERT_GE(col("input.L1-N.voltage"), 0);
    bool onBattery = false, gap = false;
    for (size_t i = 1; i < after.size(); ++i) {
        const QStringList& row = after[i];
        ASSERT_EQ(row.size(), header.size()) << "row " << i;
        // A row counts as on battery when the link is ok and ups.status starts with OB; at least
        // one such row must show input voltage 0.
        if (row[col("link")] == "ok" && row[col("ups.status")].startsWith("OB"))
            onBattery |= row[col("input.L1-N.voltage")] == "0";
        // A row with a lost link must leave the voltage cell empty rather than repeat the last
        // reading.
        if (row[col("link")] == "lost") {
            gap = true;
            EXPECT_TRUE(row[col("input.L1-N.voltage")].isEmpty()) << "row " << i << " carries a stale value";
        }
    }
    EXPECT_TRUE(onBattery);
    EXPECT_TRUE(gap);
}

TEST(Program, SecondMonitorOnTheSameFilesIsToldAndDoesNotWriteThem)
{
    TempFolder dir;
    const QString log = QString::fromStdString(dir / "events.log");
    const QString history = QString::fromStdString(dir / "history.sqlite");
    Monitor first({"--event-log", log, "--history", history});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForLine("  通讯正常")) << first.Errors().toStdString();
    // Started on the same files while the first monitor runs, the second must keep running and
    // report each file as in use, naming the first monitor's process id.
    Monitor second({"--event-log", log, "--history", history});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForLine("  通讯正常")) << "the second monitor runs on";
    EXPECT_TRUE(second.Errors().contains(QStringLiteral("event log file %1 is in use by another monitor (process %2)")
                                             .arg(log)
                                             .arg(first.Pid())))
        << second.Errors().toStdString();
    EXPECT_TRUE(second.Errors().contains(QStringLiteral("history %1 is in use by another monitor (process %2)")
                                             .arg(history)
                                             .arg(first.Pid())))
        << second.Errors().toStdString();
    ASSERT_TRUE(second.Quit());
    ASSERT_TRUE(first.Quit());
    // The log holds exactly the first monitor's lines, so the second wrote nothing to it.
    EXPECT_EQ(FileLines(dir / "events.log"), first.Lines());
}

TEST(Program, UnwritableLogIsReportedOnceAndTheMonitorGoesOn)
{
    TempFolder dir;
    // A plain file named `file` makes dir/file/events.log impossible to create.
    testing::WriteAll(dir / "file", "a file where the folder should be");
    Monitor m({"--event-log", QString::fromStdString(dir / "file/events.log"), "--no-history"});
    ASSERT_TRUE(m.Started());
    ASSERT_TRUE(m.WaitForLine("  输入电压正常")) << m.Errors().toStdString();
    // The count must be exactly 1 even though the monitor keeps producing events, and the cause
    // must be given as well.
    EXPECT_EQ(m.Errors().count("event log file cannot be written"), 1) << m.Errors().toStdString();
    EXPECT_TRUE(m.Errors().contains("file is not a folder")) << m.Errors().toStdString();
    EXPECT_TRUE(m.Running());
}

}  // namespace
}  // namespace kestrin::history

// The kestrin program itself, headless on the built-in simulator, read from its output.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <functional>

namespace {

// The path comes from KESTRIN_BUILD_DIR; if the variable is unset, the path begins at
// "/monitor/kestrin".
QString Program() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }
QString Data(const char* name)
{
    return qEnvironmentVariable("KESTRIN_SOURCE_DIR") + "/monitor/tests/data/" + name;
}

// Runs the monitor as a child process. Collect drains stdout into whole lines and stderr into one
// growing string. All reads go through Collect, because reading empties the process buffers and
// text read elsewhere would be lost to later waits.
class Kestrin {
public:
    explicit Kestrin(const QStringList& args)
    {
        process_.start(Program(), args);
        // Waits up to 5 s for the start; each test asserts Started before going on.
        started_ = process_.waitForStarted(5000);
    }
    // Kills the child only if it is still running, so tests that already quit it do not wait here.
    ~Kestrin()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool Started() const { return started_; }
    // Appends the newline, since the monitor acts only on whole input lines.
    void Send(const char* line) { process_.write(QByteArray(line) + "\n"); }
    QProcess& Process() { return process_; }

    // Waits until some output line satisfies the predicate; gives the index after it.
    int WaitForLine(const std::function<bool(const QString&)>& match, int ms, int from = 0)
    {
        // Rescans the stored lines from `from` after each read. Returning index+1 lets callers
        // pass the result as the next `from`, so a chain of waits matches events in order. It
        // gives -1 on timeout or when the child has exited.
        QDeadlineTimer deadline(ms);
        for (;;) {
            Collect();
            for (int i = from; i < lines_.size(); ++i)
                if (match(lines_[i]))
                    return i + 1;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return -1;
            // The 1 ms floor keeps each wait positive and finite even when the deadline has nearly
            // run out.
            process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // Matches by suffix because plain log lines begin with a timestamp.
    int WaitForLog(const QString& message, int ms, int from = 0)
    {
        return WaitForLine([&](const QString& l) { return l.endsWith(message); }, ms, from);
    }
    // Searches the whole accumulated stderr text rather than lines, so a message may arrive split
    // across several reads.
    bool WaitForError(const QString& text, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!Errors().contains(text)) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return true;
    }
    const QStringList& Lines() const { return lines_; }
    QString Errors()
    {
        Collect();
        return errors_;
    }

private:
    void Collect()
    {
        partial_ += QString::fromUtf8(process_.readAllStandardOutput());
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        qsizetype nl;
        // An unfinished trailing line stays in partial_ until its newline arrives.
        while ((nl = partial_.indexOf('\n')) >= 0) {
            lines_.append(partial_.left(nl));
            partial_.remove(0, nl + 1);
        }
    }

    QProcess process_;
    bool started_ = false;
    QString partial_;
    QString errors_;
    QStringList lines_;
};

// A line that is not a JSON object yields an empty object, so predicates on "type" simply fail for
// it.
QJsonObject Json(const QString& line) { return QJsonDocument::fromJson(line.toUtf8()).object(); }
bool IsLog(const QString& line, const QString& message)
{
    const QJsonObject o = Json(line);
    return o["type"] == "log" && o["line"].toString().endsWith(message);
}

// Runs the day scenario with JSON output and fast 150 ms polls. It expects, in order: the comms
// log, the mains failure, bypass and the return to inverter. A shutdown must then show bypass
// supply in the next refresh, and a power-on must give a refresh with the shown readings.
TEST(Headless, FollowsMainsFailureBypassShutdownAndPowerOnInJson)
{
    Kestrin k({"--headless", "--simulate", Data("day.scenario"), "--json", "--poll-ms", "150",
               "--refresh-ms", "150"});
    ASSERT_TRUE(k.Started());
    const int timeout = 8000;
    int at = k.WaitForLine([](const QString& l) { return IsLog(l, "  通讯正常"); }, timeout);
    ASSERT_GT(at, 0) << k.Errors().toStdString();
    at = k.WaitForLine([](const QString& l) { return IsLog(l, "  输入电压异常"); }, timeout, at);
    ASSERT_GT(at, 0) << "mains failure";
    at = k.WaitForLine([](const QString& l) { return IsLog(l, "  旁路状态"); }, timeout, at);
    ASSERT_GT(at, 0) << "bypass";
    at = k.WaitForLine([](const QString& l) { return IsLog(l, "  逆变状态"); }, timeout, at);
    ASSERT_GT(at, 0) << "back to inverter";

    k.Send("shutdown now");
    at = k.WaitForLine([](const QString& l) { return IsLog(l, "  UPS已关机"); }, timeout, at);
    ASSERT_GT(at, 0) << "shutdown";
    // The first refresh after the shutdown log; refresh-1 is the index of that line.
    const int refresh = k.WaitForLine([](const QString& l) { return Json(l)["type"] == "refresh"; },
                                      timeout, at);
    ASSERT_GT(refresh, 0);
    EXPECT_EQ(Json(k.Lines()[refresh - 1])["Label11"].toString(), "旁路供电模式");

    k.Send("poweron");
    at = k.WaitForLine([](const QString& l) { return IsLog(l, "  逆变状态"); }, timeout, at);
    ASSERT_GT(at, 0) << "power-on";
    at = k.WaitForLine([](const QString& l) { return Json(l)["type"] == "refresh"; }, timeout, at);
    ASSERT_GT(at, 0);
    const QJsonObject shown = Json(k.Lines()[at - 1]);
    EXPECT_EQ(shown["CtlLCD1"].toDouble(), 220.0);
    EXPECT_EQ(shown["CtlLCD4"].toDouble(), 50.0);
    EXPECT_EQ(shown["ProcBar2"].toInt(), 94);  // 380 V of 405
    EXPECT_EQ(shown["Text21"].toString(), "50");
    EXPECT_EQ(shown["Text15"].toString(), "32");
    EXPECT_EQ(shown["Picture2"].toString(), "green");
    EXPECT_EQ(shown["Picture9"].toString(), "green");
    EXPECT_EQ(shown["Label59"].toString(), "通讯正常");
    EXPECT_EQ(shown["Picture14"].toString(), "NormalBatFull.GIF");
    for (const char* key : {"Text2", "Text23", "Picture11", "Label7", "Label12", "ProcBar1"})
        EXPECT_TRUE(shown.contains(key)) << key;

    // "launch" is unknown and must be rejected with the list of accepted commands without stopping
    // the monitor; "quit" then ends it with code 0.
    k.Send("launch");
    k.Send("quit");
    ASSERT_TRUE(k.Process().waitForFinished(5000));
    EXPECT_EQ(k.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(k.Process().exitCode(), 0);
    const QString errors = k.Errors();
    EXPECT_TRUE(errors.contains("simulated")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("unknown command 'launch'; accepted: silence, poweron, shutdown now"))
        << errors.toStdString();
}

TEST(Headless, PrintsTheFirstRefreshWithinFiveSecondsAndEndsOnSigterm)
{
    // Without --json, every output line must be a timestamp, two spaces and one word with no
    // spaces. The test waits up to 5 s for the "温度正常" log.
    Kestrin k({"--headless", "--simulate"});
    ASSERT_TRUE(k.Started());
    k.Process().closeWriteChannel();  // end of input is not a quit
    const int seventh = k.WaitForLog("  温度正常", 5000);
    ASSERT_GT(seventh, 0) << k.Errors().toStdString();
    const QRegularExpression format(R"(^\d\d-\d\d-\d{4} \d\d:\d\d:\d\d  \S+$)");
    for (const QString& line : k.Lines())
        EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(k.Lines().front().endsWith("  通讯正常") || k.Lines().front().endsWith("  通讯异常"));
    // terminate sends SIGTERM on Unix; the monitor must treat it as a normal exit with code 0.
    k.Process().terminate();
    ASSERT_TRUE(k.Process().waitForFinished(5000));
    EXPECT_EQ(k.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(k.Process().exitCode(), 0);
}

TEST(Headless, MissingPortIsNamedAndCommandsAreNotSentSilently)
{
    // Polls every 410 ms on a device path that does not exist, so the comms-failure log should
    // come within 5 s.
    Kestrin k({"--headless", "--port", "/nonexistent/ttyAbsentUPS", "--poll-ms", "410", "--refresh-ms", "100"});
    ASSERT_TRUE(k.Started());
    ASSERT_GT(k.WaitForLog("  通讯异常", 5000), 0);
    k.Send("shutdown now");
    EXPECT_TRUE(k.WaitForError("shutdown command not sent: serial port /nonexistent/ttyAbsentUPS is not open",
                               3000))
        << k.Errors().toStdString();
    // At 410 ms per poll, 1000 ms allows about two more failed opens, which must not print the
    // open error again.
    QThread::msleep(1000);  // a few more polls, each retrying the open
    const QString errors = k.Errors();
    EXPECT_TRUE(errors.contains("/nonexistent/ttyAbsentUPS: no such device")) << errors.toStdString();
    EXPECT_EQ(errors.count("no such device"), 1) << "not repeated at every poll";
}

// Only whole lines are commands: the tail of an over-long line must never run as one.
TEST(Headless, OverlongInputLineIsDroppedWhole)
{
    Kestrin k({"--headless", "--port", "/nonexistent/ttyAbsentUPS", "--poll-ms", "410", "--refresh-ms", "100"});
    ASSERT_TRUE(k.Started());
    ASSERT_GT(k.WaitForLog("  通讯异常", 5000), 0);
    // 5000 bytes with no newline exceed the 4096-character limit. The "quit" sent next arrives as
    // the tail of that same line and must not be run.
    k.Process().write(QByteArray(5000, 'x'));
    ASSERT_TRUE(k.Process().waitForBytesWritten(2000));
    QThread::msleep(300);  // the reader has seen the long start before the tail arrives
    k.Send("quit");
    EXPECT_TRUE(k.WaitForError("more than 4096 characters", 3000)) << k.Errors().toStdString();
    // waitForFinished is false for a process that had already ended, so ask its state too.
    const bool ended = k.Process().waitForFinished(500) || k.Process().state() == QProcess::NotRunning;
    // A still-running process shows that the tail was dropped together with the over-long line.
    ASSERT_FALSE(ended) << "the tail 'quit' ended the monitor";
    // A fresh whole line is honoured, which shows that input reading recovered after the drop.
    k.Send("quit");
    ASSERT_TRUE(k.Process().waitForFinished(5000));
    EXPECT_EQ(k.Process().exitCode(), 0);
}

TEST(Headless, BadFlagsGetOneLineListingWhatIsAccepted)
{
    // A real port and the simulator together would leave the operator unsure which is watched.
    const QStringList bad[] = {{"--colour"}, {"--poll-ms", "fast"}, {"--port"},
                               {"--headless", "--port", "/dev/ttyS0", "--simulate"}};
    // Each bad set must end the process with exit code 2 and exactly one stderr line starting
    // "kestrin: ". The sets are an unknown flag, a non-numeric poll period, --port with no device,
    // and a port together with --simulate.
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(Program(), args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("kestrin: ")) << err.toStdString();
    }
    // For an unknown flag, that one line also lists the accepted options.
    QProcess p;
    p.start(Program(), {"--colour"});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                    .contains("accepted: --headless, --port DEVICE, --simulate [SCENARIO]"));
}

}  // namespace

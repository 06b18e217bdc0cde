// Several UPSes in one kestrin process, on real pseudo-terminals played by the test: one that
// stops answering delays neither the polls nor the refreshes of the others, each UPS keeps its
// own readings, and every line says which UPS it is about.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "frame_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The path is built from KESTRIN_BUILD_DIR; when that variable is unset it becomes
// "/monitor/kestrin", and each test's waitForStarted assertion then fails.
QString Program() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// Truncates any earlier content. A failed open records a fatal failure, but that returns only from
// Put, so the calling test carries on.
void Put(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A missing or unreadable file yields an empty array rather than an error, so polling the
// notifier's file before anything was written simply finds no match.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// UPSes on pseudo-terminals: each answers every status query with its own frame until told to
// fall silent, and notes when each query came. One thread serves them all, as a wire would.
class PtyUpses {
public:
    // Builds one Line per frame in the given order, so index i in Device, Silence and Queries
    // means the i-th frame. If a pseudo-terminal step fails, that line's device stays empty, which
    // the tests check for the last line.
    explicit PtyUpses(const std::vector<std::vector<uint8_t>>& frames)
    {
        for (const auto& frame : frames) {
            Line line;
            line.frame = frame;
            // Non-blocking, so a read in Serve cannot stall the one thread that serves every line;
            // O_NOCTTY keeps the test from taking the terminal as its controlling one.
            line.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (line.master >= 0 && ::grantpt(line.master) == 0 && ::unlockpt(line.master) == 0)
                line.device = ::ptsname(line.master);
            lines_.push_back(std::move(line));
        }
        // Started only after every Line is pushed: Serve reads lines_ without a lock, and a later
        // push_back could reallocate and move the lines under it.
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve sees stop_ within one 20 ms poll. The masters are closed only after the join, so Serve
    // never reads a closed descriptor.
    ~PtyUpses()
    {
        stop_ = true;
        thread_.join();
        for (const Line& line : lines_)
            if (line.master >= 0)
                ::close(line.master);
    }
    // Empty when the pseudo-terminal could not be set up.
    QString Device(size_t i) const { return QString::fromStdString(lines_[i].device); }
    // Only the answer is dropped: Serve still timestamps queries on a silenced line, so a test can
    // see it was still asked.
    void Silence(size_t i) { lines_[i].silent = true; }
    // When the queries of UPS i came, from `since` on.
    std::vector<Clock::time_point> Queries(size_t i, Clock::time_point since)
    {
        // Serve appends timestamps from its own thread, so the copy is taken under the lock. A
        // default time_point as `since` is the clock's epoch, so Queries(i, {}) returns every
        // query.
        std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> after;
        for (auto t : lines_[i].queries)
            if (t >= since)
                after.push_back(t);
        return after;
    }

private:
    // std::atomic cannot be moved, so Line spells out a move constructor that copies the flag's
    // value; moves happen only while the constructor fills lines_, before Serve starts.
    struct Line {
        std::vector<uint8_t> frame;
        int master = -1;
        std::string device;
        std::atomic<bool> silent{false};
        std::vector<Clock::time_point> queries;
        Line() = default;
        // Line has no destructor, so the moved-from copy keeping the same descriptor number closes
        // nothing; only ~PtyUpses closes masters.
        Line(Line&& o) noexcept
            : frame(std::move(o.frame)), master(o.master), device(std::move(o.device)), silent(o.silent.load()),
              queries(std::move(o.queries))
        {
        }
    };

    // Each pass rebuilds the pollfd list in lines_ order, so fds[i] belongs to lines_[i]; poll
    // skips a master of -1. The 20 ms timeout bounds both the shutdown delay and how late a
    // waiting query is noticed.
    void Serve()
    {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const Line& line : lines_)
                fds.push_back({line.master, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 20);
            for (size_t i = 0; i < lines_.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // A would-block or failed read gives n <= 0, and the loop below then does nothing.
                uint8_t buffer[64];
                const ssize_t n = ::read(lines_[i].master, buffer, sizeof buffer);
                for (ssize_t k = 0; k < n; ++k) {
                    // Only bytes equal to 0x75 count as queries, each on its own: three in one
                    // read give three timestamps and three frames written back.
                    if (buffer[k] != 0x75)
                        continue;
                    {
                        // The time is recorded before the silence check, so queries to a silent
                        // line are counted too.
                        std::lock_guard lock(mutex_);
                        lines_[i].queries.push_back(Clock::now());
                    }
                    if (!lines_[i].silent)
                        [[maybe_unused]] ssize_t w = ::write(lines_[i].master, lines_[i].frame.data(), lines_[i].frame.size());
                }
            }
        }
    }

    std::vector<Line> lines_;
    std::mutex mutex_;
    // Atomic because the test thread sets it while Serve reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// kestrin's JSON lines as they arrive, each with the moment it was read.
class Output {
public:
    // Keeps a reference, so the QProcess must outlive this Output.
    explicit Output(QProcess& p) : p_(p) {}
    struct Line {
        QJsonObject object;
        Clock::time_point at;
    };
    // Waits in 20 ms steps until the time is up or kestrin exits, and takes only complete lines; a
    // partial line stays buffered for the next call. A line that is not JSON becomes an empty
    // object, which Of never matches. Lines gather across calls.
    void ReadFor(Ms how_long)
    {
        QDeadlineTimer deadline(how_long.count());
        while (!deadline.hasExpired() && p_.state() != QProcess::NotRunning) {
            p_.waitForReadyRead(20);
            while (p_.canReadLine())
                lines_.push_back({QJsonDocument::fromJson(p_.readLine()).object(), Clock::now()});
        }
    }
    // `since` lets a test look only at lines read after a moment such as the silencing; the ups
    // and type fields must both match.
    std::vector<Line> Of(const QString& ups, const QString& type, Clock::time_point since) const
    {
        std::vector<Line> found;
        for (const Line& l : lines_)
            if (l.at >= since && l.object["ups"] == ups && l.object["type"] == type)
                found.push_back(l);
        return found;
    }

private:
    QProcess& p_;
    std::vector<Line> lines_;
};

// The three lines as sections: left and right answer, quiet is the one a test silences.
QByteArray ThreeSections(const PtyUpses& upses)
{
    return "[ups left]\nport = " + upses.Device(0).toUtf8() + "\n[ups right]\nport = " + upses.Device(1).toUtf8() +
           "\n[ups quiet]\nport = " + upses.Device(2).toUtf8() + "\n";
}

// Largest step between neighbouring times, which arrive in order. For {0, 450, 1000} ms the steps
// are 450 and 550, giving 550. An empty or one-element list gives 0, so only the count checks
// catch a UPS that was never polled.
Ms LongestGap(const std::vector<Clock::time_point>& times)
{
    Ms longest{0};
    for (size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, std::chrono::duration_cast<Ms>(times[i] - times[i - 1]));
    return longest;
}

TEST(SeveralUpses, OneSilentUpsDelaysNeitherThePollsNorTheRefreshesOfTheOthers)
{
    // Input voltage (CtlLCD1) 350 V on the first UPS, 175 V on the second: each keeps its own.
    PtyUpses upses({kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x04}}),
                    kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x02}}),
                    kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x01}})});
    // Only the last line is checked; its device name is written into the configuration.
    ASSERT_FALSE(upses.Device(2).isEmpty());
    QTemporaryDir dir;
    const QString config = dir.filePath("kestrin.conf");
    // With about 5 s of silence, these periods ask for at least 5000 / 450 * 0.8 = 8.9, truncated
    // to 8 polls, and 5000 / 200 * 0.7 = 17.5, truncated to 17 refreshes, per answering UPS.
    constexpr int kPollMs = 450;
    constexpr int kRefreshMs = 200;
    Put(config, "json = yes\nno-event-log = yes\nno-history = yes\nrefresh-ms = " + QByteArray::number(kRefreshMs) +
                    "\npoll-ms = " + QByteArray::number(kPollMs) + "\n" + ThreeSections(upses));
    QProcess kestrin;
    kestrin.start(Program(), {"--headless", "--config", config});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    Output out(kestrin);
    // Two seconds let kestrin start and reach all three lines. The next assertion proves quiet was
    // queried before it falls silent, and prints kestrin's errors if not.
    out.ReadFor(Ms(2000));
    ASSERT_FALSE(upses.Queries(2, {}).empty()) << kestrin.readAllStandardError().toStdString();

    upses.Silence(2);
    // Taken after Silence, this is the cutoff for both the query times and the output lines judged
    // below.
    const Clock::time_point silent = Clock::now();
    out.ReadFor(Ms(5000));
    const Clock::time_point end = Clock::now();
    // Stderr is read only after kestrin has finished, so the failure messages below include
    // everything it wrote.
    kestrin.terminate();
    ASSERT_TRUE(kestrin.waitForFinished(5000));
    const std::string errors = kestrin.readAllStandardError().toStdString();

    // The silent UPS is declared lost, under its own name only.
    bool quietLost = false;
    // Any log line for quiet after the silencing that ends with the lost-link text counts.
    for (const auto& l : out.Of("quiet", "log", silent))
        quietLost = quietLost || l.object["line"].toString().endsWith("通讯异常");
    EXPECT_TRUE(quietLost) << errors;
    const struct {
        const char* name;
        size_t index;
        double volts;
    } answering[] = {{"left", 0, 350}, {"right", 1, 175}};
    // Measured rather than taken as 5 s, since ReadFor stops early if kestrin exits; the expected
    // counts scale with it.
    const auto seconds = std::chrono::duration<double>(end - silent).count();
    for (const auto& u : answering) {
        SCOPED_TRACE(u.name);
        const auto queries = upses.Queries(u.index, silent);
        // Polled on time: as many as the period allows, with no gap a silent neighbour caused.
        EXPECT_GE(queries.size(), static_cast<size_t>(seconds * 1000 / kPollMs * 0.8)) << errors;
        // 450 + 250 = 700 ms. A poll held up while kestrin waits on the silent line would open a
        // longer gap.
        EXPECT_LT(LongestGap(queries).count(), kPollMs + 250);
        // Recorded in the test report's properties, so timings can be followed even when the
        // checks pass.
        RecordProperty(std::string(u.name) + "_longest_poll_gap_ms", static_cast<int>(LongestGap(queries).count()));
        const auto refreshes = out.Of(u.name, "refresh", silent);
        // An ASSERT here ends the whole test, so the other answering UPS is then not checked
        // either.
        ASSERT_GE(refreshes.size(), static_cast<size_t>(seconds * 1000 / kRefreshMs * 0.7));
        std::vector<Clock::time_point> at;
        for (const auto& r : refreshes) {
            at.push_back(r.at);
            // A refresh carrying the neighbour's frame would show the other UPS's voltage here.
            EXPECT_EQ(r.object["CtlLCD1"].toDouble(), u.volts);
        }
        // 200 + 400 = 600 ms between refreshes read on standard output.
        EXPECT_LT(LongestGap(at).count(), kRefreshMs + 400);
        RecordProperty(std::string(u.name) + "_longest_refresh_gap_ms", static_cast<int>(LongestGap(at).count()));
        RecordProperty(std::string(u.name) + "_polls_while_neighbour_silent", static_cast<int>(queries.size()));
        // The lost-link text must not appear under an answering UPS's name.
        for (const auto& l : out.Of(u.name, "log", silent))
            EXPECT_FALSE(l.object["line"].toString().endsWith("通讯异常")) << l.object["line"].toString().toStdString();
    }
}

// Owner-only read, write and execute, enough for kestrin to run it as the on-event command.
QString Script(const QTemporaryDir& dir, const char* name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    Put(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(SeveralUpses, EveryLineNamesItsUpsOnStandardOutputInTheFileAndToTheNotifier)
{
    QTemporaryDir dir;
    // Only a's simulation reads this scenario file; b's simulate is left empty.
    Put(dir.filePath("fails.scenario"), "1 mains fail\n");
    const QString told = dir.filePath("told");
    // Appends "UPS|event|line" from kestrin's environment variables to the file given as $1; the
    // config passes `told` as that argument.
    const QString tell = Script(dir, "tell.sh", "echo \"$KESTRIN_UPS|$KESTRIN_EVENT|$KESTRIN_LINE\" >> \"$1\"\n");
    const QString events = dir.filePath("events.log");
    const QString config = dir.filePath("kestrin.conf");
    Put(config, "poll-ms = 100\nrefresh-ms = 100\nno-history = yes\nevent-log = " + events.toUtf8() +
                    "\non-event = " + tell.toUtf8() + " " + told.toUtf8() +
                    "\n[ups a]\nsimulate = " + dir.filePath("fails.scenario").toUtf8() + "\n[ups b]\nsimulate =\n");
    QProcess kestrin;
    kestrin.start(Program(), {"--headless", "--config", config});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    // Waits up to 10 s for a's event to reach the notifier. waitForReadyRead only paces the loop,
    // and unread output stays buffered for the reads after termination.
    QDeadlineTimer deadline(10000);
    while (!Read(told).contains("a|输入电压异常") && !deadline.hasExpired())
        kestrin.waitForReadyRead(50);
    kestrin.terminate();
    ASSERT_TRUE(kestrin.waitForFinished(5000));
    const QString out = QString::fromUtf8(kestrin.readAllStandardOutput());
    const QString errors = QString::fromUtf8(kestrin.readAllStandardError());

    // The line given to the notifier must itself begin with a's "[a] " prefix.
    EXPECT_TRUE(Read(told).contains("a|输入电压异常|[a] ")) << Read(told).toStdString() << errors.toStdString();
    EXPECT_FALSE(Read(told).contains("b|输入电压异常")) << "b's mains never failed";
    // Standard output and the event log are held to the same rule: no empty result, every line
    // prefixed, and both UPSes seen.
    for (const QString& text : {out, QString::fromUtf8(Read(events))}) {
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << errors.toStdString();
        bool sawA = false, sawB = false;
        for (const QString& line : lines) {
            EXPECT_TRUE(line.startsWith("[a] ") || line.startsWith("[b] ")) << line.toStdString();
            sawA = sawA || line.startsWith("[a] ");
            sawB = sawB || line.startsWith("[b] ");
        }
        EXPECT_TRUE(sawA && sawB) << text.toStdString();
        // Expects "[a] ", a dd-dd-dddd date, eight digits or colons of time, two spaces, then the
        // event text.
        EXPECT_TRUE(text.contains(QRegularExpression("\\[a\\] \\d\\d-\\d\\d-\\d{4} [\\d:]{8}  输入电压异常"))) << text.toStdString();
    }
    // The faces that serve one UPS so far are not asked for here, so nothing is said of them.
    EXPECT_FALSE(errors.contains("serves the first UPS")) << errors.toStdString();
}

TEST(SeveralUpses, AnOperatorCommandNamesItsUps)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("kestrin.conf");
    // Port 0 lets the system pick a free port; the stderr check below stops at the colon.
    Put(config, "poll-ms = 100\nrefresh-ms = 100\nno-history = yes\nno-event-log = yes\nnut-listen = 127.0.0.1:0\n"
                "[ups a]\nsimulate =\n[ups b]\nsimulate =\n");
    QProcess kestrin;
    kestrin.start(Program(), {"--headless", "--config", config});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    // The first command names no UPS and is refused with the list of UPSes; "b silence" names b;
    // quit ends kestrin, which must exit with 0.
    kestrin.write("shutdown now\nb silence\nquit\n");
    ASSERT_TRUE(kestrin.waitForFinished(10000));
    EXPECT_EQ(kestrin.exitCode(), 0);
    const QString errors = QString::fromUtf8(kestrin.readAllStandardError());
    EXPECT_TRUE(errors.contains("with several UPSes a command names its UPS first")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("the UPSes: a, b"));
    // One NUT listener for the room, not one for the first UPS only.
    EXPECT_TRUE(errors.contains("nut: serving UPSes a, b on 127.0.0.1:")) << errors.toStdString();
    // The test's own failure message reads the absence of "UPS b:" as "b silence" having been
    // taken as a command.
    EXPECT_FALSE(errors.contains("UPS b:")) << "b silence is a command: " << errors.toStdString();
}

}  // namespace

namespace kestrin {
namespace {

// Waits up to 10 s and returns standard output only. A program that cannot start gives an empty
// string, which the polling loops treat as not ready yet.
QString RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

quint16 PortFrom(const QString& errors, const QString& face)
{
    const QRegularExpressionMatch m = QRegularExpression(face + "[^\\n]* (?:on 127\\.0\\.0\\.1:|port )(\\d+)").match(errors);
    return m.hasMatch() ? m.captured(1).toUShort() : 0;
}

TEST(SeveralUpses, OneNutListenerAndOneHttpFaceServeEveryUpsByItsName)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("kestrin.conf");
    Put(config, "poll-ms = 200\nrefresh-ms = 200\nno-event-log = yes\nnut-listen = 127.0.0.1:0\n"
                "http-listen = 127.0.0.1:0\nhistory = " + dir.filePath("history.sqlite").toUtf8() +
                "\n[ups a]\nsimulate =\nups-model = A-1\n[ups b]\nsimulate =\nups-model = B-2\n");
    QProcess kestrin;
    kestrin.start(Program(), {"--headless", "--config", config});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    QString errors;
    QDeadlineTimer deadline(15000);
    // Stderr is collected until both announcements are seen, since they may arrive in separate
    // reads.
    while (!(errors.contains("http: listening") && errors.contains("nut: serving")) && !deadline.hasExpired()) {
        kestrin.waitForReadyRead(100);
        errors += QString::fromUtf8(kestrin.readAllStandardError());
    }
    const quint16 nut = PortFrom(errors, "nut: serving"), http = PortFrom(errors, "http: listening");
    ASSERT_TRUE(nut && http) << errors.toStdString();

    // Until its first reading a UPS's variables are stale to NUT clients.
    QDeadlineTimer firstReadings(10000);
    while (!(RunProgram("upsc", {QStringLiteral("a@127.0.0.1:%1").arg(nut), "ups.status"}).size() &&
             RunProgram("upsc", {QStringLiteral("b@127.0.0.1:%1").arg(nut), "ups.status"}).size()) &&
           !firstReadings.hasExpired())
        QThread::msleep(100);
    const QString listed = RunProgram("upsc", {"-l", QStringLiteral("127.0.0.1:%1").arg(nut)});
    // Exactly the two configured names, in this order, and nothing else.
    EXPECT_EQ(listed.split('\n', Qt::SkipEmptyParts), (QStringList{"a", "b"})) << listed.toStdString();
    for (const auto& [name, model] : {std::pair<QString, QString>{"a", "A-1"}, std::pair<QString, QString>{"b", "B-2"}}) {
        const QString got = RunProgram("upsc", {QStringLiteral("%1@127.0.0.1:%2").arg(name).arg(nut), "device.model"});
        EXPECT_EQ(got.trimmed(), model) << name.toStdString();
    }
    // -w appends a newline and the status code after the body, so the last line is the status and
    // the rest is the body: "{...}\n200" becomes {200, "{...}"}.
    const auto curl = [&](const QString& path) {
        const QString out = RunProgram("curl", {"-s", "-w", "\n%{http_code}", QStringLiteral("http://127.0.0.1:%1%2").arg(http).arg(path)});
        return std::pair{out.section('\n', -1).toInt(), out.section('\n', 0, -2)};
    };
    const auto [listStatus, list] = curl("/api/v1/ups");
    EXPECT_EQ(listStatus, 200);
    EXPECT_TRUE(list.contains("\"name\":\"a\"") && list.contains("\"name\":\"b\"")) << list.toStdString();
    EXPECT_EQ(curl("/api/v1/ups/b").first, 200);
    // Every UPS has its own history; a name that is no UPS here has none.
    EXPECT_EQ(curl("/api/v1/ups/b/history?from=-1h").first, 200);
    // No section named c is configured.
    EXPECT_EQ(curl("/api/v1/ups/c/history?from=-1h").first, 404);
    kestrin.terminate();
    kestrin.waitForFinished(5000);
}

// Three UPSes on real lines, one of them silent, into one history file: each UPS's history over
// HTTP holds its own readings only, and the silent one's lost rows hold up nobody's.
TEST(SeveralUpses, EachUpsHistoryHoldsItsOwnReadings)
{
    // Input voltage 350 V on the first UPS, 175 V on the second.
    PtyUpses upses({kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x04}}),
                    kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x02}}),
                    kestrin::testing::MakeFrame({{4, 0x00}, {5, 0x01}})});
    ASSERT_FALSE(upses.Device(2).isEmpty());
    // Silenced before kestrin starts, so quiet never answers a single query.
    upses.Silence(2);
    QTemporaryDir dir;
    const QString config = dir.filePath("kestrin.conf");
    const QString history = dir.filePath("history.sqlite");
    Put(config, "poll-ms = 450\nrefresh-ms = 200\nno-event-log = yes\nhttp-listen = 127.0.0.1:0\n"
                "history-batch-seconds = 1\nhistory = " + history.toUtf8() + "\n" + ThreeSections(upses));
    QProcess kestrin;
    kestrin.start(Program(), {"--headless", "--config", config});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    QString errors;
    QDeadlineTimer deadline(15000);
    while (!errors.contains("http: listening") && !deadline.hasExpired()) {
        kestrin.waitForReadyRead(100);
        errors += QString::fromUtf8(kestrin.readAllStandardError());
    }
    const quint16 http = PortFrom(errors, "http: listening");
    ASSERT_TRUE(http) << errors.toStdString();
    EXPECT_FALSE(errors.contains("serves the first UPS")) << errors.toStdString();
    // Fetches a UPS's last hour over HTTP and keeps the "rows" array. An unparsable or empty reply
    // yields no rows.
    const auto rows = [&](const QString& ups) {
        const QString out = RunProgram("curl", {"-s", QStringLiteral("http://127.0.0.1:%1/api/v1/ups/%2/history?from=-1h").arg(http).arg(ups)});
        QList<QJsonObject> found;
        for (const QJsonValue& v : QJsonDocument::fromJson(out.toUtf8()).object().value("rows").toArray())
            found.push_back(v.toObject());
        return found;
    };
    // The distinct voltages among rows that carry one. A single value shows no neighbour's
    // readings reached this UPS's history.
    const auto volts = [](const QList<QJsonObject>& found) {
        QSet<int> seen;
        for (const QJsonObject& r : found)
            if (r.contains("input.L1-N.voltage"))
                seen.insert(r.value("input.L1-N.voltage").toInt());
        return seen;
    };
    QDeadlineTimer written(15000);
    // Waits up to 15 s, 300 ms apart, until left and right each have a voltage and quiet has at
    // least three rows; each check runs curl again.
    while ((volts(rows("left")).isEmpty() || volts(rows("right")).isEmpty() || rows("quiet").size() < 3) &&
           !written.hasExpired())
        QThread::msleep(300);
    EXPECT_EQ(volts(rows("left")), QSet<int>{350});
    EXPECT_EQ(volts(rows("right")), QSet<int>{175});
    const QList<QJsonObject> quiet = rows("quiet");
    EXPECT_GE(quiet.size(), 3);
    for (const QJsonObject& r : quiet)
        EXPECT_NE(r.value("link").toString(), "ok") << "the silent UPS never answered";
    kestrin.terminate();
    kestrin.waitForFinished(5000);

    // The export names its UPS where the file holds several.
    QProcess exporter;
    // Without --ups on a file that holds several UPSes, the export must end with exit code 2 and
    // list their names.
    exporter.start(Program(), {"history", "--history", history, "--from", "-1h"});
    exporter.waitForFinished(10000);
    EXPECT_EQ(exporter.exitCode(), 2);
    const QString said = QString::fromUtf8(exporter.readAllStandardError());
    // Listed in the order each UPS first wrote.
    EXPECT_TRUE(said.contains("name one with --ups: left, ") && said.contains("right") && said.contains("quiet"))
        << said.toStdString();
    // Naming right with --ups must give exit code 0 and right's 175 V readings only, never left's
    // 350.
    exporter.start(Program(), {"history", "--history", history, "--from", "-1h", "--ups", "right", "--json"});
    exporter.waitForFinished(10000);
    EXPECT_EQ(exporter.exitCode(), 0);
    const QString right = QString::fromUtf8(exporter.readAllStandardOutput());
    EXPECT_TRUE(right.contains("\"input.L1-N.voltage\":175")) << right.left(400).toStdString();
    EXPECT_FALSE(right.contains("\"input.L1-N.voltage\":350"));
}

}  // namespace
}  // namespace kestrin

// The on-event runner with real processes: the environment a command sees, how many run at
// once, the time limit, and failures told once per kind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "core/event_log.h"
#include "event_notifier.h"

namespace kestrin::policy {
namespace {

using Failures = std::vector<std::pair<EventNotifier::Failure, std::string>>;

// Processes Qt events in 20 ms slices, so that process signals get delivered, until done() holds
// or ms have passed; returns false on timeout.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Writes a /bin/sh script with the given body and gives it owner-only mode 0700, so it can be run
// directly by its path.
std::string Script(const QTemporaryDir& dir, const char* name, const char* body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("#!/bin/sh\n") + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path.toStdString();
}

// A fixed log time, so that the expected KESTRIN_TIME and KESTRIN_LINE can be spelled out exactly.
EventFacts Facts(const char* message, const char* status = "OB LB", bool commOk = true)
{
    return {FormatLogLine({2026, 12, 13, 2, 30, 5}, message), status, commOk};
}

TEST(EventNotifier, TheCommandSeesTheEventInItsEnvironmentNotInAShell)
{
    QTemporaryDir dir;
    const std::string out = dir.filePath("seen").toStdString();
    const std::string script = Script(dir, "tell.sh",
                                      "printf '%s|%s|%s|%s|%s|%s|%s\\n' \"$1\" \"$KESTRIN_EVENT\" \"$KESTRIN_KIND\" "
                                      "\"$KESTRIN_STATUS\" \"$KESTRIN_COMM\" \"$KESTRIN_TIME\" \"$KESTRIN_LINE\" > \"$2\"\n");
    Failures failures;
    // The second word holds shell syntax; it must reach the script as $1 unchanged, and no "pwned"
    // file may appear, which shows no shell parses the words.
    EventNotifier notifier({script, "$HOME; touch pwned", out},
                           [&](auto kind, auto&, auto& detail) { failures.push_back({kind, detail}); });
    // The message keeps its leading blanks in KESTRIN_LINE but has them trimmed in KESTRIN_EVENT,
    // as the expected text shows.
    notifier.Notify(Facts("  电池电压异常"));
    ASSERT_TRUE(WaitUntil([&] { return notifier.Running() == 0; }, 5000));
    QFile seen(QString::fromStdString(out));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(seen.readAll()),
              "$HOME; touch pwned|电池电压异常|abnormal|OB LB|ok|2026-12-13T02:30:05|12-13-2026 02:30:05  电池电压异常\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_TRUE(failures.empty());
}

TEST(EventNotifier, AtMostFourAtOnceEachEndedAfterItsTime)
{
    QTemporaryDir dir;
    const std::string script = Script(dir, "slow.sh", "exec sleep 30\n");
    Failures failures;
    EventNotifier notifier({script}, [&](auto kind, auto&, auto& detail) { failures.push_back({kind, detail}); });
    // A 300 ms limit, so that each 30 s sleep is ended early.
    notifier.setTimeoutMs(300);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 6; ++i)
        notifier.Notify(Facts("  温度异常"));
    // Six notifications go out at once: kMaxRunning start at once and the other two wait in the
    // queue.
    EXPECT_EQ(notifier.Running(), EventNotifier::kMaxRunning);
    EXPECT_EQ(notifier.Queued(), 2u);
    int most = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // Tracks the peak number running while the queue drains.
        most = std::max(most, notifier.Running());
        return notifier.Running() == 0 && notifier.Queued() == 0;
    }, 10000));
    EXPECT_EQ(most, EventNotifier::kMaxRunning);
    // Two rounds of 0.3 s, not the 30 s the command wanted.
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(failures.size(), 1u) << "six runs ended by the limit are one failure to tell";
    EXPECT_EQ(failures[0].first, EventNotifier::Failure::TimedOut);
}

TEST(EventNotifier, FailuresAreToldOncePerKindUntilTheCommandWorksAgain)
{
    QTemporaryDir dir;
    const QString toggle = dir.filePath("works");
    // The script succeeds only while the file named by $1 exists; otherwise it exits with code 7.
    const std::string script = Script(dir, "flaky.sh", "[ -e \"$1\" ] && exit 0; exit 7\n");
    Failures failures;
    EventNotifier notifier({script, toggle.toStdString()},
                           [&](auto kind, auto&, auto& detail) { failures.push_back({kind, detail}); });
    const auto runAll = [&](int n) {
        for (int i = 0; i < n; ++i)
            notifier.Notify(Facts("  输入电压异常"));
        ASSERT_TRUE(WaitUntil([&] { return notifier.Running() == 0 && notifier.Queued() == 0; }, 5000));
    };
    // Five failed runs are reported once.
    runAll(5);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, EventNotifier::Failure::ExitCode);
    EXPECT_NE(failures[0].second.find("exit code 7"), std::string::npos) << failures[0].second;
    // One successful run re-arms the report, so the next three failures add exactly one more,
    // making two.
    QFile(toggle).open(QIODevice::WriteOnly);
    runAll(1);
    QFile::remove(toggle);
    runAll(3);
    EXPECT_EQ(failures.size(), 2u);

    Failures missing;
    // A path with no program behind it cannot start; three attempts give one CannotStart report.
    EventNotifier nowhere({dir.filePath("no-such-program").toStdString()},
                          [&](auto kind, auto&, auto& detail) { missing.push_back({kind, detail}); });
    for (int i = 0; i < 3; ++i)
        nowhere.Notify(Facts("  通讯异常"));
    ASSERT_TRUE(WaitUntil([&] { return nowhere.Running() == 0 && nowhere.Queued() == 0; }, 5000));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, EventNotifier::Failure::CannotStart);
}

}  // namespace
}  // namespace kestrin::policy

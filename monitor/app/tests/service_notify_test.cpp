// What the monitor tells a service manager: ready once it runs, the link's state, watchdog beats;
// checked on the decisions and on the real program through a notify socket.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/notify_socket.h"
#include "app/service_notify.h"

namespace kestrin {
namespace {

// Ready once running, whatever the port does; STATUS= follows the link: the port missing (as the
// log says it), the UPS silent, communicating. A port that is not open leaves the UPS unheard
// too, but must keep saying why.
TEST(ServiceNotices, ReadyWhenRunningWithTheLinkStateInStatus)
{
    for (const uint64_t watchdog : {uint64_t{0}, uint64_t{30'000'000}}) {
        std::vector<std::string> sent;
        ServiceNotices notices(watchdog, [&sent](const std::string& s) { sent.push_back(s); }, "/dev/ttyUSB0");
        notices.LinkNotice("cannot open serial port /dev/ttyUSB0: no such device; running without a link,\n"
                           "retrying every poll");
        notices.Running();
        notices.Refreshed();
        notices.Heard(false, true);  // declared lost after polls that never went out
        notices.LinkNotice("serial port /dev/ttyUSB0 is open again");
        notices.Queried();
        notices.Heard(false, true);
        notices.Heard(false, true);
        notices.Queried();
        notices.Heard(true, true);
        notices.Running();
        const std::string beat = watchdog ? "WATCHDOG=1" : "";
        std::vector<std::string> expected = {
            "STATUS=cannot open serial port /dev/ttyUSB0: no such device; running without a link, retrying every poll",
            "READY=1\nSTATUS=cannot open serial port /dev/ttyUSB0: no such device; running without a link, retrying "
            "every poll",
            beat,
            "STATUS=serial port /dev/ttyUSB0 is open again",
            beat,
            "STATUS=no valid reply from the UPS on /dev/ttyUSB0",
            beat,
            "STATUS=communicating with the UPS on /dev/ttyUSB0",
        };
        std::erase(expected, "");
        EXPECT_EQ(sent, expected) << "watchdog " << watchdog;
    }
}

// A room's one line: all well in a few words; otherwise the count that communicates and, by name,
// the first few that do not, each in its own UPS's words, the rest counted.
TEST(RoomStatusLine, CountsTheRoomAndNamesWhatHasNoLink)
{
    const std::string ok = "communicating with the UPS on /dev/ttyS0";
    const std::string missing = "cannot open serial port /dev/ttyUSB1: no such device;\nretrying every poll";
    const std::string silent = "no valid reply from the UPS on /dev/ttyS2";
    const struct {
        std::vector<std::string> texts;  // set in order, one per UPS a, b, c, d, e
        std::string line;
    } cases[] = {
        {{}, "5 UPSes, 0 communicating; a: starting; b: starting; c: starting; 2 more not communicating"},
        {{ok, ok, ok, ok, ok}, "5 UPSes, all communicating"},
        {{ok, missing, ok, ok, ok},
         "5 UPSes, 4 communicating; b: cannot open serial port /dev/ttyUSB1: no such device; retrying every poll"},
        {{silent, ok, silent, ok, silent},
         "5 UPSes, 2 communicating; a: " + silent + "; c: " + silent + "; e: " + silent},
        {{silent, silent, silent, silent, ok},
         "5 UPSes, 1 communicating; a: " + silent + "; b: " + silent + "; c: " + silent +
             "; 1 more not communicating"},
    };
    for (const auto& c : cases) {
        RoomStatusLine line({"a", "b", "c", "d", "e"});
        std::string last = line.Line();
        for (size_t i = 0; i < c.texts.size(); ++i)
            last = line.Set(i, c.texts[i]);
        EXPECT_EQ(last, c.line);
    }
    // Back to communicating: the room says so, and an index past the room changes nothing.
    RoomStatusLine line({"a", "b"});
    line.Set(0, ok);
    line.Set(1, silent);
    EXPECT_EQ(line.Set(1, ok), "2 UPSes, all communicating");
    EXPECT_EQ(line.Set(7, silent), "2 UPSes, all communicating");
}

TEST(ServiceNotices, WarnsWhenTheWatchdogHoldsFewerThanThreePolls)
{
    auto warning = [](uint64_t usec, int pollMs) {
        return ServiceNotices(usec, {}).WatchdogWarning(pollMs);
    };
    EXPECT_EQ(warning(0, 2000), "");
    EXPECT_EQ(warning(6'000'000, 2000), "");
    EXPECT_EQ(warning(30'000'000, 2000), "");
    EXPECT_EQ(warning(5'999'000, 2000),
              "the service watchdog (5999 ms) is shorter than three polls (6000 ms); raise WatchdogSec= or "
              "lower poll-ms");
    EXPECT_NE(warning(30'000'000, 60'000), "");
}

// A notify socket as a service manager opens it, and the datagrams the program sends to it.
class NotifySocket {
public:
    // A path, or "@name" in the abstract namespace.
    explicit NotifySocket(const QString& path) : path_(path.toStdString())
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (addr.sun_path[0] == '@')
            addr.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool Bound() const { return bound_; }

    // The next datagram, or empty after `ms` without one.
    std::string Next(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// What the environment names: a socket the monitor can reach, and a watchdog that is its own.
TEST(NotifySocket, ReadsTheEnvironmentAsTheManagerWritesIt)
{
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* socket;
        const char* usec;
        std::string pid;
        std::string expectedSocket;
        uint64_t expectedUsec;
    } cases[] = {
        {"/run/systemd/notify", "30000000", "", "/run/systemd/notify", 30'000'000},
        {"@/org/freedesktop/systemd1/notify/1", "30000000", self, "@/org/freedesktop/systemd1/notify/1", 30'000'000},
        {"/run/systemd/notify", "30000000", "1", "/run/systemd/notify", 0},  // another process's watchdog
        {"relative/notify", "30s", "", "", 0},
        {"vsock:2:1234", "-5", "", "", 0},
        {"@", "", "", "", 0},
        {nullptr, nullptr, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket ? c.socket : "(none)");
        c.socket ? ::setenv("NOTIFY_SOCKET", c.socket, 1) : ::unsetenv("NOTIFY_SOCKET");
        c.usec ? ::setenv("WATCHDOG_USEC", c.usec, 1) : ::unsetenv("WATCHDOG_USEC");
        c.pid.empty() ? ::unsetenv("WATCHDOG_PID") : ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        EXPECT_EQ(NotifySocketPath(), c.expectedSocket);
        EXPECT_EQ(WatchdogUsec(), c.expectedUsec);
    }
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        ::unsetenv(name);
}

TEST(NotifySocket, ReachesASocketInTheAbstractNamespace)
{
    const QString name = QStringLiteral("@kestrin-notify-test-%1").arg(::getpid());
    NotifySocket manager(name);
    ASSERT_TRUE(manager.Bound());
    EXPECT_TRUE(SendNotify(name.toStdString(), "READY=1\nSTATUS=polling the UPS"));
    EXPECT_EQ(manager.Next(2000), "READY=1\nSTATUS=polling the UPS");
    EXPECT_FALSE(SendNotify("@kestrin-nobody-listens-here", "WATCHDOG=1"));
    EXPECT_FALSE(SendNotify("", "WATCHDOG=1"));
}

// The program under a notify socket, as systemd runs it: on the simulator it says it is
// communicating; with its port missing it is ready all the same, names the device and the
// reason, and keeps feeding the watchdog, so the manager neither times out its start nor
// restarts it.
TEST(ServiceNotices, TheProgramIsReadyWithOrWithoutItsPortAndFeedsTheWatchdog)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ttyUSB9"));
    // A room of two: one simulated, one whose port is missing; the longer poll sets the warning.
    const QString room = dir.filePath(QStringLiteral("room.conf"));
    {
        QFile file(room);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[ups a]\nsimulate =\npoll-ms = 100\n[ups b]\nport = " + missing.toUtf8() +
                   "\npoll-ms = 500\nrefresh-ms = 200\n");
    }
    const struct {
        const char* name;
        QStringList args;
        QString status;
    } cases[] = {
        {"simulated UPS", {"--headless", "--simulate", "--poll-ms", "100"}, QStringLiteral("communicating with the UPS on /dev/pts/")},
        {"port missing", {"--headless", "--port", missing, "--poll-ms", "500", "--refresh-ms", "200"},
         QStringLiteral("cannot open serial port %1: no such device").arg(missing)},
        {"room", {"--headless", "--config", room},
         QStringLiteral("2 UPSes, 1 communicating; b: cannot open serial port %1: no such device").arg(missing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString socketPath = dir.filePath(QStringLiteral("notify-%1").arg(c.name).replace(u' ', u'-'));
        NotifySocket manager(socketPath);
        ASSERT_TRUE(manager.Bound());

        QProcess kestrin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("250000"));
        kestrin.setProcessEnvironment(env);
        kestrin.start(KESTRIN_PROGRAM, c.args);
        ASSERT_TRUE(kestrin.waitForStarted(5000));

        std::vector<std::string> heard;
        QDeadlineTimer deadline(10000);
        int beatsAfterReady = 0;
        bool ready = false, status = false;
        while ((beatsAfterReady < 3 || !status) && !deadline.hasExpired()) {
            const std::string state = manager.Next(500);
            if (state.empty())
                continue;
            heard.push_back(state);
            ready = ready || state.starts_with("READY=1\n");
            beatsAfterReady += ready && state == "WATCHDOG=1";
            status = status || QString::fromStdString(state).contains(c.status);
        }
        kestrin.terminate();
        kestrin.waitForFinished(5000);
        const QString errors = QString::fromUtf8(kestrin.readAllStandardError());
        std::string all;
        for (const std::string& h : heard)
            all += h + " | ";
        EXPECT_TRUE(ready) << all;
        EXPECT_EQ(beatsAfterReady, 3) << all;
        EXPECT_TRUE(status) << all;
        EXPECT_TRUE(errors.contains(QStringLiteral("the service watchdog (250 ms) is shorter than three polls")))
            << errors.toStdString();
    }
}

TEST(ServiceNotices, WithoutAManagerTheProgramRunsAsBefore)
{
    QProcess kestrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000"));
    kestrin.setProcessEnvironment(env);
    kestrin.start(KESTRIN_PROGRAM, {"--headless", "--simulate", "--poll-ms", "100"});
    ASSERT_TRUE(kestrin.waitForStarted(5000));
    bool logged = false;
    QDeadlineTimer deadline(10000);
    while (!logged && kestrin.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        logged = kestrin.readAllStandardOutput().contains("\n") || logged;
    kestrin.terminate();
    kestrin.waitForFinished(5000);
    EXPECT_TRUE(logged);
    EXPECT_FALSE(QString::fromUtf8(kestrin.readAllStandardError()).contains(QStringLiteral("watchdog")));
}

}  // namespace
}  // namespace kestrin

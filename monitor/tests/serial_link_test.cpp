// The real serial component and driver against the simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/monitor_driver.h"
#include "frame_builder.h"
#include "serial/serial_port.h"
#include "sources/serial/serial_port_source.h"
#include "scenario.h"
#include "simulator_line.h"

namespace kestrin {
namespace {

upssim::Scenario Parse(const char* text)
{
    auto parsed = upssim::ParseScenario(text);
    EXPECT_TRUE(std::holds_alternative<upssim::Scenario>(parsed));
    return std::get<upssim::Scenario>(parsed);
}

struct Session {
    explicit Session(const char* scenario, bool pace, int pollMs, const QString& device = {})
        : line(Parse(scenario), pace)
    {
        QString error;
        EXPECT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
        driver = std::make_unique<MonitorDriver>(std::make_unique<SerialPortSource>(device.isEmpty() ? line.DevicePath() : device),
                                                 pollMs, pollMs);
        CoreListener listener;
        listener.logLine = [this](const std::string& l) { logged.push_back(l.substr(19, l.size() - 21)); };
        listener.linkNotice = [this](const std::string& m) { notices.push_back(m); };
        Core().setListener(listener);
    }
    MonitorCore& Core() { return driver->Core(); }
    bool CommOk() { return Core().Status().Status.CommOk == quorvel::kTrue; }
    bool WaitFor(std::function<bool()> condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

    upssim::SimulatorLine line;
    std::unique_ptr<MonitorDriver> driver;
    std::vector<std::string> logged;
    std::vector<std::string> notices;
};

// The component on the slave side of a fresh pseudo-terminal; the test plays the UPS on the
// master side.
struct PortOnPseudoTerminal {
    PortOnPseudoTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
            ::close(master);
            master = -1;
        }
        if (master >= 0)
            port.setCommPort(QString::fromLocal8Bit(ptsname(master)));
    }
    ~PortOnPseudoTerminal()
    {
        if (master >= 0)
            ::close(master);
    }
    bool Open() { return master >= 0 && port.setPortOpen(true); }
    // Takes what each receive event offers, as the monitor does.
    void CollectReplies()
    {
        QObject::connect(&port, &SerialPort::OnComm, [this] { received.push_back(port.Input()); });
    }

    int master = -1;
    SerialPort port;
    QList<QByteArray> received;
};

// A whole reply as far as the component is concerned: its length is all it looks at.
QByteArray Reply()
{
    return QByteArray(48, '\x3E') + '\x0D';
}

// The component alone on a bare pseudo-terminal: the receive event waits for the threshold.
TEST(SerialPortComponent, RaisesTheReceiveEventAtTheThresholdAndDiscardsOnRequest)
{
    PortOnPseudoTerminal line;
    SerialPort& port = line.port;
    const int master = line.master;
    ASSERT_GE(master, 0);
    EXPECT_FALSE(port.Output("u")) << "closed port writes nothing";
    ASSERT_TRUE(line.Open()) << port.LastError().toStdString();
    int events = 0;
    QObject::connect(&port, &SerialPort::OnComm, [&] { ++events; });

    const QByteArray frame(49, '\x3E');
    ASSERT_EQ(::write(master, frame.constData(), 30), 30);
    QTest::qWait(150);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(port.InBufferCount(), 30);
    ASSERT_EQ(::write(master, frame.constData(), 19), 19);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events == 1; }, 2000));
    EXPECT_EQ(port.CommEvent(), ComEvReceive);
    EXPECT_EQ(port.InBufferCount(), 49);
    port.setInBufferCount(0);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().isEmpty());

    ASSERT_TRUE(port.Output(QByteArray(1, '\x75')));
    char got = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::read(master, &got, 1) == 1; }, 2000));
    EXPECT_EQ(got, '\x75');
}

// The port open and its replies collected before each test.
class OpenPortOnPseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.Open()) << line.port.LastError().toStdString();
        line.CollectReplies();
    }

    PortOnPseudoTerminal line;
    SerialPort& port = line.port;
    const int& master = line.master;
    const QList<QByteArray>& received = line.received;
};

// The driver holds bytes back until a frame's worth waits; what it held must still be
// counted, discarded with the rest, and never delay the next whole reply.
TEST_F(OpenPortOnPseudoTerminal, HeldBackBytesAreCountedDiscardedAndDoNotDelayTheNextReply)
{

    const QByteArray frame = Reply();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(::write(master, frame.constData(), 20), 20);  // a reply cut short
        ASSERT_TRUE(QTest::qWaitFor([&] { return port.InBufferCount() == 20; }, 2000)) << round;
        port.setInBufferCount(0);
        EXPECT_EQ(port.InBufferCount(), 0) << round;
        // Then a whole reply, a byte at a time as the line delivers it.
        for (char byte : frame) {
            ASSERT_EQ(::write(master, &byte, 1), 1);
            QTest::qWait(1);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == round + 1; }, 2000)) << round;
        EXPECT_EQ(received.back(), frame) << round;
    }
    QTest::qWait(100);
    EXPECT_EQ(received.size(), 3);
}

// The driver holds a reply back until it is whole, whatever its pace or the pace of the one
// before: each is read whole, and long before the next poll would throw it away.
TEST_F(OpenPortOnPseudoTerminal, EveryReplyIsReadWholeWhateverItsPaceAfterTheLastOne)
{
    QElapsedTimer sinceLastByte;
    qint64 lateBy = -1;
    QObject::connect(&port, &SerialPort::OnComm, [&] { lateBy = sinceLastByte.elapsed(); });
    const QByteArray frame = Reply();

    // Milliseconds between bytes: the line's pace, the same again, all at once, then slower
    // than any reply before, then the line's pace once more.
    const int paces[] = {9, 9, 0, 14, 9, 9};
    for (size_t round = 0; round < std::size(paces); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        port.setInBufferCount(0);
        ASSERT_TRUE(port.Output(QByteArray(1, '\x75')));
        char query = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ::read(master, &query, 1) == 1; }, 2000));
        QTest::qWait(30);  // the UPS's turnaround
        const int chunk = paces[round] == 0 ? frame.size() : 1;
        for (qsizetype at = 0; at < frame.size(); at += chunk) {
            ASSERT_EQ(::write(master, frame.constData() + at, chunk), chunk);
            sinceLastByte.start();
            QTest::qWait(paces[round]);  // the monitor reads meanwhile, as on a real line
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == static_cast<qsizetype>(round + 1); }, 3000));
        EXPECT_EQ(received.back(), frame);
        EXPECT_LT(lateBy, 1000) << "ms after the last byte; the next poll comes 2 000 ms after the query";
    }
}

// What the serial source tells the core, counted.
struct CountingEvents : SourceEvents {
    void ReadingArrived(const TypFrame&) override { ++arrived; }
    void ReadingRejected() override { ++rejected; }
    void InputDiscarded() override { ++discarded; }
    void UpsLost() override { ++lost; }
    void Queried() override { ++queried; }
    void LinkNotice(const std::string&) override {}
    void RequestNotSent(Command, const std::string&) override {}
    void RequestRefused(Command, const std::string&) override {}

    int arrived = 0, rejected = 0, discarded = 0, lost = 0, queried = 0;
};

// A UPS on the master side of a pseudo-terminal that answers each status query with a valid
// frame, one byte every `byteMs`. On a thread of its own, so that its pace does not depend on
// when the monitor's event loop lets a test run.
class PacedUps {
public:
    PacedUps(int master, int byteMs) : master_(master), byteMs_(byteMs), thread_([this] { Run(); }) {}
    ~PacedUps()
    {
        stop_ = true;
        thread_.join();
    }
    int Answered() const { return answered_; }
    struct Reply {
        std::chrono::steady_clock::time_point first, last;  // when its first and last byte went out
    };
    std::vector<Reply> Replies() const
    {
        std::lock_guard lock(mutex_);
        return replies_;
    }

private:
    void Run()
    {
        const std::vector<uint8_t> frame = testing::MakeFrame({{34, 0x01}, {32, 0x20}, {33, 0x4E}});
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            uint8_t got[16];
            const ssize_t n = ::poll(&p, 1, 10) > 0 ? ::read(master_, got, sizeof got) : 0;
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (std::find(got, got + n, 0x75) == got + n)
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the UPS's turnaround
            // A line keeps its pace however busy the machine is: when this thread runs late, the
            // bytes whose time has come go out together, rather than every late wake-up
            // stretching the reply until it runs into the next poll.
            const auto first = std::chrono::steady_clock::now();
            const std::chrono::milliseconds perByte(byteMs_);
            for (size_t sent = 0; sent < frame.size();) {
                const auto late = std::chrono::steady_clock::now() - first;
                const size_t due = std::min(frame.size(), 1 + static_cast<size_t>(late / perByte));
                const auto count = static_cast<ssize_t>(due - sent);
                if (::write(master_, &frame[sent], count) != count)
                    return;
                sent = due;
                if (sent < frame.size())
                    std::this_thread::sleep_until(first + static_cast<int>(sent) * perByte);
            }
            {
                std::lock_guard lock(mutex_);
                replies_.push_back({first, std::chrono::steady_clock::now()});
            }
            ++answered_;
        }
    }

    const int master_;
    const int byteMs_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    mutable std::mutex mutex_;
    std::vector<Reply> replies_;
    std::thread thread_;  // last, so that it starts with the rest in place
};

// A UPS that answers faster than the line rate, polled about as often as a reply takes at the
// line rate: every reply is whole before the next poll, so every one must be read, none thrown
// away and none taken for silence.
TEST(SerialSourceOnPseudoTerminal, ReadsEveryReplyAtPollPeriodsNearOneReplysTime)
{
    struct Case {
        int byteMs;
        int pollMs;
    };
    for (const Case c : {Case{1, 410}, Case{2, 410}, Case{4, 410}, Case{1, 440}, Case{2, 440}, Case{4, 440}}) {
        SCOPED_TRACE(std::to_string(c.byteMs) + " ms a byte, polled every " + std::to_string(c.pollMs) + " ms");
        // A machine busy enough can stall the UPS's thread for longer than a poll period; such a
        // run proves nothing either way, and is run again.
        int inTime = 0;
        for (int attempt = 1; attempt <= 3 && inTime < 3; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            PortOnPseudoTerminal line;
            ASSERT_GE(line.master, 0);
            SerialPortSource source(line.port.CommPort());
            CountingEvents events;
            source.Start(events);
            ASSERT_TRUE(source.Port().PortOpen()) << source.Port().LastError().toStdString();
            PacedUps ups(line.master, c.byteMs);

            // Five polls, each time noted: a reply that lies whole in the driver at the next poll
            // must be read. On a loaded machine the UPS's own thread falls behind too; a reply it
            // was still sending at the next poll, or that another had begun to follow by then, or
            // that came behind the tail of one cut short by the poll before, is no whole reply
            // waiting alone and may be thrown away, as from a UPS too slow for the period.
            std::vector<std::chrono::steady_clock::time_point> polls;
            QTimer poll;
            poll.setTimerType(Qt::PreciseTimer);
            const auto pollOnce = [&] {
                polls.push_back(std::chrono::steady_clock::now());
                source.Poll({});
                if (polls.size() == 5)
                    poll.stop();
            };
            QObject::connect(&poll, &QTimer::timeout, pollOnce);
            pollOnce();
            poll.start(c.pollMs);
            EXPECT_TRUE(QTest::qWaitFor([&] { return polls.size() == 5; }, 20 * c.pollMs));
            // The last query's reply is still on its way; on a loaded machine some may never come
            // whole, which the count below allows for.
            static_cast<void>(QTest::qWaitFor(
                [&] { return ups.Answered() >= 1 && events.arrived == ups.Answered(); }, 3000));
            inTime = 0;
            const auto replies = ups.Replies();
            for (size_t i = 0; i < replies.size(); ++i) {
                const auto next = std::upper_bound(polls.begin(), polls.end(), replies[i].last);
                const bool whole =
                    next == polls.end() || *next - replies[i].last > std::chrono::milliseconds(5);
                // Nor may the tail of the reply before still have been coming at the poll that
                // emptied the line for this one: what came after that poll lies in front of it.
                const auto before = std::upper_bound(polls.begin(), polls.end(), replies[i].first);
                const bool afterWholeOne =
                    i == 0 || before == polls.begin() || replies[i - 1].last < *std::prev(before);
                const bool alone =
                    afterWholeOne && (next == polls.end() || i + 1 == replies.size() ||
                                      replies[i + 1].first - *next > std::chrono::milliseconds(5));
                if (whole && alone)
                    ++inTime;
            }
            EXPECT_EQ(events.queried, 5);
            EXPECT_GE(events.arrived, inTime)
                << "a reply that was whole before the next poll was thrown away";
            EXPECT_LE(events.arrived, ups.Answered());
            // Bytes of one reply in front of the next are all that can make a frame of the right
            // length invalid, and only a reply a poll cut short leaves them behind.
            int cutShort = 0;
            for (const auto& reply : replies) {
                const auto next = std::upper_bound(polls.begin(), polls.end(), reply.first);
                if (next != polls.end() && *next < reply.last)
                    ++cutShort;
            }
            EXPECT_LE(events.rejected, cutShort);
        }
        EXPECT_GE(inTime, 3)
            << "the UPS's thread was too slow, every time, for the test to mean anything";
    }
}

// The poll and the reply's wake-up can fall due together, and the loop may serve the poll
// first: a reply already whole in the driver is then read, not emptied out with the leftovers.
TEST(SerialSourceOnPseudoTerminal, AWholeReplyStillInTheDriverAtThePollIsRead)
{
    PortOnPseudoTerminal line;
    ASSERT_GE(line.master, 0);
    SerialPortSource source(line.port.CommPort());
    CountingEvents events;
    source.Start(events);
    ASSERT_TRUE(source.Port().PortOpen()) << source.Port().LastError().toStdString();
    source.Poll({});
    const std::vector<uint8_t> frame = testing::MakeFrame({{34, 0x01}});
    ASSERT_EQ(::write(line.master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // No event loop meanwhile, so nothing but the driver has the reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (source.Port().InBufferCount() < kFrameLength && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(source.Port().InBufferCount(), kFrameLength);
    source.Poll({});
    EXPECT_EQ(events.arrived, 1);
    EXPECT_EQ(events.discarded, 0);
    EXPECT_EQ(events.queried, 2);
    EXPECT_EQ(source.Port().InBufferCount(), 0);
}

TEST(SerialPortComponent, OpenFailureNamesTheDeviceAndReason)
{
    SerialPort port;
    port.setCommPort("/nonexistent/ttyS9");
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(port.LastError(), "cannot open serial port /nonexistent/ttyS9: no such device");
}

TEST(SerialLink, ReadsTheSimulatedUpsThroughTheRealPort)
{
    Session s("0 set Vi1 231\n0 set BattAh 65\n", false, 100);
    s.driver->Start();
    ASSERT_TRUE(s.WaitFor([&] { return s.CommOk() && s.Core().Displays().Text("Text7") == "231"; }));
    EXPECT_EQ(s.Core().Frame().Sample.Vi0, 220);
    EXPECT_EQ(s.Core().Frame().BattAh, 65);
    EXPECT_EQ(s.Core().View().Picture14, "NormalBatFull.GIF");
    EXPECT_TRUE(s.notices.empty());
}

TEST(SerialLink, CommandsReachTheUps)
{
    Session s("", false, 100);
    s.driver->Start();
    ASSERT_TRUE(s.WaitFor([&] { return s.CommOk(); }));
    s.Core().RequestSilence();
    s.Core().RequestShutdown();
    ASSERT_TRUE(s.WaitFor([&] { return s.Core().Status().UpsOff == quorvel::kTrue; }));
    EXPECT_TRUE(s.line.Simulator().AlarmSilenced());
    EXPECT_EQ(s.Core().Frame().Sample.Vo0, 0);
    s.Core().RequestPowerOn();
    ASSERT_TRUE(s.WaitFor([&] { return s.Core().Status().UpsOff == quorvel::kFalse; }));
    ASSERT_TRUE(s.WaitFor([&] { return s.Core().Frame().Sample.Vo0 == 220; }));
}

// Bytes at the line rate arrive in pieces; a stray byte then puts a reply out of step unless
// the input is emptied before each query.
TEST(SerialLink, RecoversFromStrayBytesAndOverlongReplies)
{
    // Polls every 0.8 s; a paced reply takes 0.41 s, so the faults land between replies.
    for (const char* fault : {"1.4 garbage 1\n1.4 set Vi0 230\n",
                              "0.7 reply overlong\n1.5 set Vi0 230\n"}) {
        Session s(fault, true, 800);
        s.driver->Start();
        ASSERT_TRUE(s.WaitFor([&] { return s.CommOk() && s.Core().Frame().Sample.Vi0 == 230; }, 8000))
            << fault;
        // And it keeps reading in step.
        QTest::qWait(2000);
        EXPECT_TRUE(s.CommOk()) << fault;
    }
}

TEST(SerialLink, ALostLineClosesThePortWithoutSpinningAndCountsAsSilence)
{
    Session s("1 close\n", false, 100);
    SerialPort* port = &dynamic_cast<SerialPortSource&>(s.driver->Source()).Port();
    ASSERT_NE(port, nullptr);
    int events = 0;
    QObject::connect(port, &SerialPort::OnComm, [&] { ++events; });
    s.driver->Start();
    ASSERT_TRUE(s.WaitFor([&] { return s.CommOk(); }));
    ASSERT_TRUE(s.WaitFor([&] { return !s.line.IsOpen(); }));
    ASSERT_TRUE(s.WaitFor([&] { return !port->PortOpen(); }, 1000));
    const int eventsAtClose = events;
    ASSERT_TRUE(s.WaitFor([&] { return !s.CommOk(); }, 3000));
    EXPECT_LT(events - eventsAtClose, 5) << "a closed line must not raise events in a loop";
    ASSERT_FALSE(s.notices.empty());
    EXPECT_NE(s.notices.front().find(s.line.DevicePath().toStdString()), std::string::npos)
        << s.notices.front();
}

TEST(SerialLink, MissingDeviceIsReportedAndOpenedOnceItAppears)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyUPS");
    Session s("", false, 100, link);
    s.driver->Start();
    ASSERT_FALSE(s.notices.empty());
    EXPECT_NE(s.notices[0].find(link.toStdString()), std::string::npos) << s.notices[0];
    EXPECT_NE(s.notices[0].find("no such device"), std::string::npos) << s.notices[0];
    QTest::qWait(350);
    EXPECT_FALSE(s.CommOk());
    EXPECT_EQ(s.notices.size(), 1u) << "the same failure is not repeated every poll";

    ASSERT_TRUE(QFile::link(s.line.DevicePath(), link));
    ASSERT_TRUE(s.WaitFor([&] { return s.CommOk(); }));
    EXPECT_NE(s.notices.back().find("open again"), std::string::npos);
}

}  // namespace
}  // namespace kestrin

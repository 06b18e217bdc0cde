// Thousands of polls of the real serial component and monitor core against the simulator on
// a pseudo-terminal that misbehaves: noise, truncated and over-long replies, wrong heads and
// tails, silences, and the device unplugged and created again. The test runs the poll in
// lock-step with the line, so every reply is checked the moment the monitor has handled it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

#include "core/monitor_driver.h"
#include "sources/serial/serial_link.h"
#include "sources/serial/serial_source.h"
#include "core/monitor_core.h"
#include "faulty_ups.h"
#include "protocol/decode_frame.h"
#include "serial/serial_port.h"
#include "sources/serial/serial_port_source.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_SOAK_ASAN 1
#endif
#endif

namespace kestrin::soak {
namespace {

constexpr int kSteps = 20000;
constexpr int kWaitMs = 3000;

bool WaitFor(const std::function<bool()>& condition, int ms = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (condition())
            return true;
        if (clock.elapsed() > ms)
            return false;
        ::usleep(100);
    }
}

// Counts what the core hands the serial component, byte by byte.
class CountingLink : public CommLink {
public:
    explicit CountingLink(CommLink& inner) : inner_(inner) {}
    std::string Device() const override { return inner_.Device(); }
    bool PortOpen() const override { return inner_.PortOpen(); }
    bool Open(std::string& reason) override { return inner_.Open(reason); }
    bool Output(uint8_t byte) override
    {
        const bool ok = inner_.Output(byte);
        if (ok)
            written.push_back(byte);
        return ok;
    }
    int InBufferCount() const override { return inner_.InBufferCount(); }
    void DiscardInput() override { inner_.DiscardInput(); }
    FrameBuffer Input() override { return inner_.Input(); }

    std::vector<uint8_t> written;

private:
    CommLink& inner_;
};

// Readings move on every query, so consecutive valid frames always differ.
upssim::Scenario MovingReadings()
{
    upssim::Scenario scenario;
    for (int i = 1; i <= kSteps + 1000; ++i) {
        upssim::Step step;
        step.at = i;
        step.action = upssim::Action::Set;
        step.name = "Vi0";
        step.value = 150 + i % 200;
        step.line = i;
        scenario.steps.push_back(step);
        step.name = "BV";
        step.value = 300 + (i * 7) % 100;
        scenario.steps.push_back(step);
    }
    return scenario;
}

TypFrame Decoded(const std::vector<uint8_t>& bytes)
{
    TypFrame frame;
    UpsStatus status;
    ViewState view;
    DecodeFrame(bytes, frame);
    EvaluateStatus(frame, status, view);
    return frame;
}

// Serial ports are locked by the device's base name, so a name shared with another test
// running at the same time would make both see a port "in use".
QString UniqueDeviceName(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("ttySoak%1").arg(::getpid()));
}

bool SameFrame(const TypFrame& a, const TypFrame& b)
{
    return a.Head == b.Head && a.Ident == b.Ident &&
           std::memcmp(&a.Sample, &b.Sample, sizeof a.Sample) == 0 && a.BattAh == b.BattAh &&
           a.UpsKva == b.UpsKva && a.Flag == b.Flag;
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct Phase {
    enum Kind { Healthy, Faults, Silent, Unplugged } kind;
    int steps;
};

class FaultyLineSoak : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ups_ = std::make_unique<FaultyUps>(UniqueDeviceName(dir_), MovingReadings(), 20261212);
        QString error;
        ASSERT_TRUE(ups_->Plug(error)) << error.toStdString();
        port_.setCommPort(ups_->LinkPath());
        core_ = std::make_unique<MonitorCore>(source_, [] { return LocalTime{2026, 12, 12, 23, 0, 0}; });
        QObject::connect(&port_, &SerialPort::OnComm, [this] {
            ++events_;
            source_.OnComm(port_.CommEvent());
        });
        QObject::connect(&port_, &SerialPort::PortLost,
                         [this](const QString& reason) { source_.PortLost(reason.toStdString()); });
        CoreListener listener;
        listener.logLine = [this](const std::string& line) {
            ++logLines_;
            if (line.find("通讯正常") != std::string::npos)
                commLines_.push_back(true);
            else if (line.find("通讯异常") != std::string::npos)
                commLines_.push_back(false);
        };
        listener.commandDropped = [this](uint8_t byte, const std::string&) { ++dropped_[byte]; };
        listener.linkNotice = [this](const std::string& message) { notices_.push_back(message); };
        core_->setListener(listener);
        core_->Start();
    }

    bool CommOk() const { return core_->Status().Status.CommOk == quorvel::kTrue; }

    // One poll, its writes, the reply and a refresh, each checked. Returns false after the
    // first failed check so the loop stops at the step that shows the fault.
    bool Step(Reply reply, std::mt19937& random)
    {
        uint8_t asked[3];
        size_t askedCount = 0;
        if (random() % 8 == 0) {
            core_->RequestSilence();
            asked[askedCount++] = 0x45;
        }
        if (random() % 16 == 0) {
            core_->RequestShutdown();
            asked[askedCount++] = 0x55;
        }
        if (random() % 16 == 0) {
            core_->RequestPowerOn();
            asked[askedCount++] = 0x35;
        }
        const std::vector<uint8_t> requested(asked, asked + askedCount);
        for (uint8_t byte : requested)
            ++requests_[byte];
        ups_->next = reply;
        ++replies_[static_cast<int>(reply)];
        const size_t writtenBefore = counting_.written.size();
        const long receivedBefore = ups_->ReceivedTotal();
        const int eventsBefore = events_;
        const TypFrame frameBefore = core_->Frame();
        core_->Poll();

        const std::vector<uint8_t> written(counting_.written.begin() + writtenBefore, counting_.written.end());
        std::vector<uint8_t> expected;
        if (port_.PortOpen()) {
            expected = requested;
            expected.insert(expected.begin(), uint8_t{0x75});
        }
        EXPECT_EQ(written, expected) << "step " << step_ << ": the query, then each request once";
        if (written != expected)
            return false;
        const long sent = static_cast<long>(written.size());
        if (!WaitFor([&] { return ups_->ReceivedTotal() >= receivedBefore + sent; })) {
            ADD_FAILURE() << "step " << step_ << ": " << sent << " bytes written, "
                          << ups_->ReceivedTotal() - receivedBefore << " arrived";
            return false;
        }
        // Give the line a moment to deliver a stray extra byte, which the count below catches.
        QCoreApplication::processEvents();
        if (ups_->ReceivedTotal() != receivedBefore + sent) {
            ADD_FAILURE() << "step " << step_ << ": bytes arrived that were never requested";
            return false;
        }

        if (sent > 0 && !AwaitReply(reply, eventsBefore, frameBefore))
            return false;
        // Whatever the reply, the readings are those of the last valid frame ever sent.
        if (!ups_->lastValid.empty() && !SameFrame(core_->Frame(), Decoded(ups_->lastValid))) {
            ADD_FAILURE() << "step " << step_ << ": readings differ from the last valid frame";
            return false;
        }

        const bool before = lastRefreshCommOk_;
        const size_t linesBefore = commLines_.size();
        core_->Refresh();
        const bool now = CommOk();
        const size_t expectedLines = (now != before || step_ == 0) ? 1 : 0;
        if (commLines_.size() - linesBefore != expectedLines ||
            (expectedLines && commLines_.back() != now)) {
            ADD_FAILURE() << "step " << step_ << ": communication " << before << " -> " << now
                          << " logged " << commLines_.size() - linesBefore << " lines";
            return false;
        }
        lastRefreshCommOk_ = now;
        ++step_;
        return true;
    }

    bool AwaitReply(Reply reply, int eventsBefore, const TypFrame& frameBefore)
    {
        const std::vector<uint8_t> bytes = ups_->lastReply;
        bool ok = true;
        switch (reply) {
        case Reply::Valid:
            ok = WaitFor([&] { return events_ > eventsBefore; }) && CommOk();
            break;
        case Reply::BadHead:
        case Reply::BadTail:
            // A whole frame with the wrong ends is a communication failure.
            ok = WaitFor([&] { return events_ > eventsBefore; }) && !CommOk() &&
                 SameFrame(core_->Frame(), frameBefore);
            break;
        case Reply::Overlong:
        case Reply::Noise:
            if (bytes.size() >= static_cast<size_t>(kFrameLength))
                ok = WaitFor([&] { return events_ > eventsBefore; }) &&
                     SameFrame(core_->Frame(), frameBefore) && port_.InBufferCount() == 0;
            else
                ok = WaitFor([&] { return port_.InBufferCount() == static_cast<int>(bytes.size()); });
            break;
        case Reply::Truncated:
            ok = WaitFor([&] { return port_.InBufferCount() == kFrameLength - 1; }) &&
                 SameFrame(core_->Frame(), frameBefore);
            break;
        case Reply::Silence:
            break;
        }
        if (!ok)
            ADD_FAILURE() << "step " << step_ << ": reply " << static_cast<int>(reply) << " of "
                          << bytes.size() << " bytes handled wrongly (comm ok " << CommOk()
                          << ", waiting " << port_.InBufferCount() << ")";
        return ok;
    }

    QTemporaryDir dir_;
    std::unique_ptr<FaultyUps> ups_;
    SerialPort port_;
    SerialLink link_{port_};
    CountingLink counting_{link_};
    SerialSource source_{counting_};
    std::unique_ptr<MonitorCore> core_;
    int events_ = 0;
    int step_ = 0;
    long logLines_ = 0;
    bool lastRefreshCommOk_ = false;
    std::vector<bool> commLines_;
    std::vector<std::string> notices_;
    std::array<long, 256> requests_{};
    std::array<long, 256> dropped_{};
    std::array<long, 7> replies_{};
};

TEST_F(FaultyLineSoak, KeepsEveryInvariantThroughThousandsOfFaultyPolls)
{
    std::mt19937 random(7);
    const Reply faults[] = {Reply::Valid, Reply::Noise, Reply::Truncated, Reply::Overlong,
                            Reply::BadHead, Reply::BadTail, Reply::Silence};
    long heapAtWarmUp = 0, residentAtWarmUp = 0, linesAtWarmUp = 0;
    int unplugs = 0;
    bool stop = false;
    while (!stop && step_ < kSteps) {
        const Phase phase{static_cast<Phase::Kind>(random() % 4), 10 + static_cast<int>(random() % 50)};
        if (phase.kind == Phase::Unplugged) {
            const size_t noticesBefore = notices_.size();
            ups_->Unplug();
            ASSERT_TRUE(WaitFor([&] { return !port_.PortOpen(); })) << "step " << step_;
            ASSERT_EQ(notices_.size(), noticesBefore + 1) << "the lost line is reported once";
            ++unplugs;
        }
        for (int i = 0; i < phase.steps && !stop; ++i) {
            Reply reply = Reply::Valid;
            if (phase.kind == Phase::Faults)
                reply = faults[random() % std::size(faults)];
            else if (phase.kind == Phase::Silent)
                reply = Reply::Silence;
            stop = !Step(reply, random);
        }
        if (phase.kind == Phase::Unplugged) {
            QString error;
            ASSERT_TRUE(ups_->Plug(error)) << error.toStdString();
        }
        // The first valid reply after any fault restores the link, and its refresh says so.
        if (!stop) {
            stop = !Step(Reply::Valid, random);
            EXPECT_TRUE(CommOk()) << "step " << step_ << ": no recovery after phase " << phase.kind;
            EXPECT_TRUE(commLines_.back()) << "step " << step_;
        }
        if (heapAtWarmUp == 0 && step_ >= kSteps / 4) {
            heapAtWarmUp = static_cast<long>(mallinfo2().uordblks);
            residentAtWarmUp = ResidentBytes();
            linesAtWarmUp = logLines_;
        }
    }
    std::printf("soak: %d polls, %ld answered, %d unplugs, %zu communication lines; replies "
                "valid %ld noise %ld truncated %ld overlong %ld bad-head %ld bad-tail %ld silent %ld\n",
                step_, ups_->queriesAnswered, unplugs, commLines_.size(), replies_[0], replies_[1],
                replies_[2], replies_[3], replies_[4], replies_[5], replies_[6]);
    ASSERT_FALSE(stop);
    ASSERT_GE(step_, kSteps);
    EXPECT_GT(unplugs, 0);

    // Every request made while the port was open went out once; the others were dropped
    // with a word, and none went out later.
    for (uint8_t byte : {0x45, 0x55, 0x35}) {
        EXPECT_GT(requests_[byte], 0);
        EXPECT_EQ(ups_->received[byte] + dropped_[byte], requests_[byte]) << "byte " << int(byte);
        EXPECT_GT(dropped_[byte], 0) << "byte " << int(byte) << " was never requested while unplugged";
    }

    // Memory stays flat: the event log's own growth aside, a leak of even a few bytes a poll
    // would show in the heap, and a larger one in the resident size.
#ifndef KESTRIN_SOAK_ASAN
    const long heapGrowth = static_cast<long>(mallinfo2().uordblks) - heapAtWarmUp;
    const long logGrowth = (logLines_ - linesAtWarmUp) * 256;
    EXPECT_LT(heapGrowth, 64 * 1024 + logGrowth) << "heap grew by " << heapGrowth << " bytes";
    EXPECT_LT(ResidentBytes() - residentAtWarmUp, 4L * 1024 * 1024);
#else
    // LeakSanitizer checks this build for leaks, and its allocator's quarantine would hide
    // the heap figures anyway.
    (void)residentAtWarmUp;
    (void)linesAtWarmUp;
#endif
}


// The same line under the driver's own timers at a 10 ms poll: faults change every few polls
// on a timer of their own, so they fall anywhere in the poll cycle, the way a real line's do.
TEST(FaultyLineOnTimers, RecoversAtOnceWhenTheFaultsStop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FaultyUps ups(UniqueDeviceName(dir), MovingReadings(), 99);
    QString error;
    ASSERT_TRUE(ups.Plug(error)) << error.toStdString();
    MonitorDriver driver(std::make_unique<SerialPortSource>(ups.LinkPath()), 10, 10, [] { return LocalTime{2026, 12, 12, 23, 0, 0}; });
    std::vector<bool> commLines;
    std::array<long, 256> requested{}, dropped{};
    CoreListener listener;
    listener.logLine = [&](const std::string& line) {
        if (line.find("通讯正常") != std::string::npos)
            commLines.push_back(true);
        else if (line.find("通讯异常") != std::string::npos)
            commLines.push_back(false);
    };
    listener.commandDropped = [&](uint8_t byte, const std::string&) { ++dropped[byte]; };
    driver.Core().setListener(listener);
    driver.Start();

    std::mt19937 random(3);
    const Reply faults[] = {Reply::Valid, Reply::Noise, Reply::Truncated, Reply::Overlong,
                            Reply::BadHead, Reply::BadTail, Reply::Silence};
    QTimer chaos;
    chaos.setInterval(25);
    QObject::connect(&chaos, &QTimer::timeout, [&] {
        const uint32_t roll = random() % 100;
        if (roll < 3 && ups.Plugged()) {
            ups.Unplug();
        } else if (!ups.Plugged()) {
            if (roll < 30) {
                QString e;
                ASSERT_TRUE(ups.Plug(e)) << e.toStdString();
            }
        } else {
            ups.next = faults[roll % std::size(faults)];
        }
        if (roll % 5 == 0) {
            driver.Core().RequestSilence();
            ++requested[0x45];
        }
    });
    chaos.start();
    QElapsedTimer clock;
    clock.start();
    WaitFor([&] { return clock.elapsed() > 8000; }, 9000);
    chaos.stop();
    const long answeredDuringFaults = ups.queriesAnswered;

    // Faults over: a plugged line that answers every query.
    if (!ups.Plugged()) {
        ASSERT_TRUE(ups.Plug(error)) << error.toStdString();
    }
    ups.next = Reply::Valid;
    ASSERT_TRUE(WaitFor([&] {
        return driver.Core().Status().Status.CommOk == quorvel::kTrue && !commLines.empty() &&
               commLines.back();
    }, 2000)) << "no recovery within 2 s of the faults stopping";
    const long answeredAtRecovery = ups.queriesAnswered;
    WaitFor([&] { return ups.queriesAnswered > answeredAtRecovery + 5; }, 2000);
    // Settled on a healthy line: the readings are the last valid frame's.
    ups.next = Reply::Silence;
    const long last = ups.queriesAnswered;
    WaitFor([&] { return ups.queriesAnswered > last + 1; }, 2000);
    EXPECT_TRUE(SameFrame(driver.Core().Frame(), Decoded(ups.lastValid)));

    EXPECT_GT(answeredDuringFaults, 100) << "the poll ran far slower than asked";
    for (size_t i = 1; i < commLines.size(); ++i)
        EXPECT_NE(commLines[i], commLines[i - 1]) << "communication line " << i << " repeats its state";
    // Requests reach the line at most once, and only the ones that were made.
    EXPECT_LE(ups.received[0x45] + dropped[0x45], requested[0x45]);
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != 0x75 && byte != 0x45) {
            EXPECT_EQ(ups.received[byte], 0) << "byte " << byte << " was never requested";
        }
    }
}

}  // namespace
}  // namespace kestrin::soak

/*
 * Serves an UpsSimulator over one file descriptor: the master side of a new pseudo-terminal, or an
 * opened serial device, both set raw at 1200 baud. Once either Open call succeeds, Attach starts
 * the clock and the timers. Every 50 ms Tick plays due scenario steps, and each byte that arrives
 * goes to the simulator's Receive. All bytes the simulator produces, asked for or not, pass
 * through Queue into one outgoing buffer. That buffer is written at once, or three bytes per 25 ms
 * tick when pacing.
 */
#include "simulator_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace upssim {

namespace {

constexpr int kScenarioTickMs = 50;
constexpr int kPaceTickMs = 25;
// A 49-byte frame then takes 49 / 120, about 0.41 s.
constexpr size_t kBytesPerPaceTick = 3;  // 120 bytes/s: 1200 bit/s at ten bits a byte

// cfmakeraw turns off echo and character translation; CLOCAL ignores the modem control lines and
// CREAD enables the receiver. On failure errno is left for the caller's message.
bool MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    tio.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

SimulatorLine::SimulatorLine(Scenario scenario, bool pace, QObject* parent)
    : QObject(parent), sim_(std::move(scenario)), pace_(pace)
{
    scenarioTimer_.setInterval(kScenarioTickMs);
    connect(&scenarioTimer_, &QTimer::timeout, this, &SimulatorLine::Tick);
    paceTimer_.setInterval(kPaceTickMs);
    connect(&paceTimer_, &QTimer::timeout, this, [this] { Flush(kBytesPerPaceTick); });
}

SimulatorLine::~SimulatorLine()
{
    CloseLine();
}

bool SimulatorLine::OpenPseudoTerminal(QString& error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must both succeed before the slave can be opened by its name.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(std::strerror(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    const char* name = ptsname(master);
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    // Raw from the start, so nothing is echoed or translated before the monitor sets the
    // line up; holding the slave open keeps the master readable between monitor sessions.
    if (slave < 0 || !MakeRaw(slave)) {
        error = QStringLiteral("cannot set up the pseudo-terminal: %1").arg(std::strerror(errno));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    heldSlaveFd_ = slave;
    devicePath_ = QString::fromLocal8Bit(name);
    Attach(master);
    return true;
}

bool SimulatorLine::OpenDevice(const QString& path, QString& error)
{
    // O_NONBLOCK stops the open itself from waiting on the device; Attach sets the flag again in
    // any case.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || !MakeRaw(fd)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    devicePath_ = path;
    Attach(fd);
    return true;
}

void SimulatorLine::Attach(int fd)
{
    // Non-blocking, so read and write return at once with EAGAIN rather than stall the Qt event
    // loop; the pseudo-terminal master arrives here without the flag.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SimulatorLine::ReadCommands);
    // The clock must start before the first Tick, because Now() counts scenario time from this
    // point.
    clock_.start();
    scenarioTimer_.start();
    if (pace_)
        paceTimer_.start();
    // A close step due at 0 can already close the line inside this call.
    Tick();  // steps at time 0 apply before the first query
}

void SimulatorLine::ReadCommands()
{
    uint8_t buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && errno == EAGAIN)
            return;
        // Nobody on the other side: do not spin on a line that keeps reporting it.
        notifier_->setEnabled(false);
        QTimer::singleShot(200, this, [this] {
            // CloseLine may have destroyed the notifier during the pause, so it is checked before
            // being re-enabled.
            if (notifier_)
                notifier_->setEnabled(true);
        });
        return;
    }
    // Bytes are answered one at a time, so the replies to several queries in one chunk are queued
    // in the order the queries came.
    for (ssize_t i = 0; i < n; ++i)
        Queue(sim_.Receive(buffer[i], Now()));
}

void SimulatorLine::Tick()
{
    UpsSimulator::Unasked unasked = sim_.Advance(Now());
    Queue(unasked.bytes);
    if (unasked.closeLine)
        CloseLine();
}

void SimulatorLine::Queue(const std::vector<uint8_t>& bytes)
{
    if (fd_ < 0)
        return;
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    if (!pace_)
        Flush(outgoing_.size());
}

void SimulatorLine::Flush(size_t maxBytes)
{
    if (fd_ < 0 || outgoing_.empty())
        return;
    // Takes at most maxBytes from the front into contiguous storage, because a deque cannot be
    // passed to write.
    std::vector<uint8_t> chunk(outgoing_.begin(),
                               outgoing_.begin() + std::min(maxBytes, outgoing_.size()));
    const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
    // Only what write accepted is removed; after a short write or EAGAIN the rest waits at the
    // front for a later Flush.
    if (written > 0)
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + written);
}

void SimulatorLine::CloseLine()
{
    // The guard lets CloseLine run more than once, for example from a close step and then from the
    // destructor, with only the first call doing anything.
    if (fd_ < 0)
        return;
    // The notifier goes before the descriptor is closed, so it never watches a closed fd.
    notifier_.reset();
    scenarioTimer_.stop();
    paceTimer_.stop();
    outgoing_.clear();
    ::close(fd_);
    fd_ = -1;
    if (heldSlaveFd_ >= 0) {
        ::close(heldSlaveFd_);
        heldSlaveFd_ = -1;
    }
    emit LineClosed();
}

}  // namespace upssim

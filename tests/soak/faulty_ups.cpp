/*
 * Plays the UPS end of a serial line for soak tests. Plug opens a non-blocking pseudo-terminal
 * master, keeps the slave open in raw mode and points the link path at it; a socket notifier then
 * calls Pump whenever the monitor writes. Pump counts each byte and hands it to the simulator,
 * except the byte 0x75, which makes Answer build the simulator's frame and damage it as next says.
 * Unplug drains the line, removes the link and closes both ends, and the destructor does the same.
 */
#include "faulty_ups.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kestrin::soak {

FaultyUps::FaultyUps(QString linkPath, upssim::Scenario scenario, uint32_t seed)
    : linkPath_(std::move(linkPath)), sim_(std::move(scenario)), random_(seed)
{
}

FaultyUps::~FaultyUps()
{
    Unplug();
    // Unplug returns at once when nothing is plugged, so the link is removed here as well, in
    // every case.
    QFile::remove(linkPath_);
}

bool FaultyUps::Plug(QString& error)
{
    // Plugging while already plugged first takes the old line down, so the monitor sees a hang-up
    // before the new device appears.
    Unplug();
    // O_NONBLOCK lets Pump read until the master is drained instead of blocking; grantpt and
    // unlockpt must succeed before the slave side can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = QStringLiteral("posix_openpt: %1").arg(std::strerror(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    const QString slavePath = QString::fromLocal8Bit(::ptsname(master));
    // Holding the slave keeps the line up while the monitor has it closed, and raw mode keeps
    // the frames' carriage returns as they are.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        error = QStringLiteral("cannot open %1: %2").arg(slavePath, std::strerror(errno));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    // Swapped in one rename, so the monitor never finds the name half made.
    const QString temp = linkPath_ + QStringLiteral(".new");
    // A leftover .new name from an earlier run would make symlink fail, so it is cleared first.
    QFile::remove(temp);
    if (::symlink(slavePath.toLocal8Bit().constData(), temp.toLocal8Bit().constData()) != 0 ||
        std::rename(temp.toLocal8Bit().constData(), linkPath_.toLocal8Bit().constData()) != 0) {
        error = QStringLiteral("cannot link %1: %2").arg(linkPath_, std::strerror(errno));
        ::close(slave);
        ::close(master);
        return false;
    }
    master_ = master;
    slave_ = slave;
    // The notifier is made only once both descriptors and the link are in place; from here on each
    // write by the monitor runs Pump.
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Pump(); });
    return true;
}

void FaultyUps::Unplug()
{
    if (master_ < 0)
        return;
    Pump();  // what the monitor wrote before the cable went counts as written
    // The device name goes with the device, so no later pseudo-terminal of another
    // program can turn up under it.
    QFile::remove(linkPath_);
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(slave_);
    ::close(master_);
    slave_ = master_ = -1;
}

long FaultyUps::ReceivedTotal() const
{
    // Sums the 256 per-byte counters that Pump raises.
    return std::accumulate(received.begin(), received.end(), 0L);
}

std::vector<uint8_t> FaultyUps::Noise(int count)
{
    // A count of 49 becomes 50, so the noise is never 49 bytes long; any other count is kept.
    if (count == 49)
        ++count;
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random_());
    // A leading '>' is turned into '<', so the noise never starts with '>'.
    if (bytes.front() == '>')
        bytes.front() = '<';
    return bytes;
}

void FaultyUps::Pump()
{
    uint8_t buffer[256];
    for (;;) {
        // The master is non-blocking, so a read of 0 or less, including EAGAIN once drained, ends
        // the pump.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            // Each byte is counted before it is handled; 0x75 gets a reply, and any other byte
            // goes to the simulator, stamped with the number of queries answered so far as its
            // time.
            ++received[buffer[i]];
            if (buffer[i] == 0x75)
                Answer();
            else
                sim_.Receive(buffer[i], static_cast<double>(queriesAnswered));
        }
    }
}

void FaultyUps::Answer()
{
    // The query count is the simulator's clock: it is raised and the simulator advanced before the
    // frame is built, so the first reply is made at time 1.
    ++queriesAnswered;
    sim_.Advance(static_cast<double>(queriesAnswered));
    std::vector<uint8_t> frame = sim_.Receive(0x75, static_cast<double>(queriesAnswered));
    switch (next) {
    case Reply::Valid:
        lastValid = frame;
        break;
    case Reply::Noise:
        // Noise is 1 to 120 bytes long; e.g. random_() % 120 = 48 gives 49, which Noise lifts to
        // 50.
        frame = Noise(1 + static_cast<int>(random_() % 120));
        break;
    case Reply::Truncated:
        frame.pop_back();
        break;
    case Reply::Overlong:
        // One random byte goes in at an index from 1 to 47, so the first byte stays in place; e.g.
        // a draw of 46 puts it at index 47.
        frame.insert(frame.begin() + 1 + static_cast<int>(random_() % 47), static_cast<uint8_t>(random_()));
        break;
    case Reply::BadHead:
        frame.front() = '<';
        break;
    case Reply::BadTail:
        frame.back() = 0x0A;
        break;
    case Reply::Silence:
        frame.clear();
        break;
    }
    // lastReply records what was sent, empty for Silence, while lastValid changes only on Valid
    // replies.
    lastReply = frame;
    if (!frame.empty())
        [[maybe_unused]] ssize_t written = ::write(master_, frame.data(), frame.size());
}

}  // namespace kestrin::soak

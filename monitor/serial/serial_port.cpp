#include "serial_port.h"

#include <algorithm>
#include <climits>

#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kestrin {

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    // Our own buffer holds at most kInBufferSize; Qt's would otherwise reserve 32 KiB at each
    // read, which the allocator hands back to the system after each reply.
    port_.setReadBufferSize(kInBufferSize);
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::readWaiting);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialPort::handleError);
    listenAgain_.setSingleShot(true);
    listenAgain_.setTimerType(Qt::PreciseTimer);
    connect(&listenAgain_, &QTimer::timeout, this, [this] { Listen(true); });
}

// QSerialPort reads whenever its descriptor is readable; its read notifier is the one switch
// that keeps the port out of the event loop's poll for a while. Reading from the port, as
// every read and discard here does, switches it on again.
void SerialPort::Listen(bool on)
{
    for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(on);
}

SerialPort::~SerialPort() = default;

void SerialPort::setCommPort(const QString& device)
{
    device_ = device;
    holderSearchedMs_ = -1;
}

PortHolder SerialPort::Holder()
{
    constexpr qint64 kSearchAgainMs = 30'000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A holder that is still alive is still the answer; only a vanished one calls for a search.
    if (holderSearchedMs_ < 0 || now - holderSearchedMs_ >= kSearchAgainMs ||
        (holder_.Known() && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(holder_.pid)))) {
        holder_ = FindPortHolder(device_);
        holderSearchedMs_ = now;
    }
    return holder_;
}

bool SerialPort::PortOpen() const
{
    return port_.isOpen();
}

bool SerialPort::setPortOpen(bool open)
{
    if (!open) {
        port_.close();
        return true;
    }
    if (port_.isOpen())
        return true;
    port_.setPortName(device_);
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_.error();
        lastError_ = DescribeOpenError(device_, error, port_.errorString(),
                                       error == QSerialPort::PermissionError ? Holder() : PortHolder{});
        port_.clearError();
        return false;
    }
    const bool configured = port_.setBaudRate(QSerialPort::Baud1200) &&
                            port_.setDataBits(QSerialPort::Data8) &&
                            port_.setParity(QSerialPort::NoParity) &&
                            port_.setStopBits(QSerialPort::OneStop) &&
                            port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        lastError_ = QStringLiteral("cannot set 1200 bit/s 8N1 on serial port %1: %2")
                         .arg(device_, port_.errorString());
        port_.close();
        port_.clearError();
        return false;
    }
    // Whatever arrived before we were listening belongs to no query of ours.
    port_.clear(QSerialPort::AllDirections);
    inBuffer_.clear();
    lastError_.clear();
    commEvent_ = ComEvNone;
    wakeCount_ = 0;
    WakeAtThreshold();
    replyMs_ = 0;  // perhaps another line, another UPS
    writeGapMs_ = 0;
    sinceWrite_.invalidate();
    return true;
}

namespace {
// Quicker replies cost one wake-up anyway; not listening would only add the timer's.
constexpr int kWorthWaitingMs = 20;
}  // namespace

// The UPS speaks only when written to. Once a reply has been seen to take a while, the next one
// will not be whole before about the same time has passed, so the port stays out of the poll
// until then: a poller the driver would wake at every few bytes that come in, only to find the
// reply not yet whole. The wait ends before the next poll's write, so that the reply is read
// before that poll empties the line.
bool SerialPort::Output(const QByteArray& bytes)
{
    if (!port_.isOpen() || port_.write(bytes) != bytes.size())
        return false;
    constexpr int kBeforeNextWriteMs = 10;
    // A poll writes its commands right after the query; only the gaps between polls count.
    if (sinceWrite_.isValid() && sinceWrite_.elapsed() >= kWorthWaitingMs)
        writeGapMs_ = static_cast<int>(std::min<qint64>(sinceWrite_.elapsed(), INT_MAX));
    sinceWrite_.start();
    deafMs_ = writeGapMs_ > 0 ? std::min(replyMs_, writeGapMs_ - kBeforeNextWriteMs) : replyMs_;
    deafAfterWrite_ = deafMs_ > 0 && inBuffer_.isEmpty();
    if (deafAfterWrite_) {
        Listen(false);
        listenAgain_.start(deafMs_);
    }
    return true;
}

void SerialPort::LearnReplyTime()
{
    if (!sinceWrite_.isValid())
        return;
    constexpr int kEarlierMs = 2;
    // Read this soon after the port listened again: the reply was whole before, perhaps long.
    constexpr int kAtOnceMs = 5;
    // A reply a little late wakes the driver again before it is whole; a little room after the
    // time just seen keeps that rare.
    constexpr int kRoomMs = 10;
    const qint64 elapsed = sinceWrite_.elapsed();
    if (deafAfterWrite_ && elapsed <= deafMs_ + kAtOnceMs) {
        // Look a little earlier next time, so that a UPS that once answered slowly is not waited
        // for as slowly for ever. Looking too early costs a wake-up or two of the driver's
        // before the reply is whole, and teaches the time again.
        replyMs_ = std::max(1, deafMs_ - kEarlierMs);
        return;
    }
    const qint64 longest = 2 * LineTimeMs(threshold_);
    replyMs_ = elapsed < kWorthWaitingMs ? 0 : static_cast<int>(std::min(elapsed + kRoomMs, longest));
}

// The line discipline holds bytes back until enough wait (VMIN, with no VTIME): a reply is read
// once, the moment it is whole, however fast or slow it comes. Hang-ups and errors still wake
// at once.
void SerialPort::WakeAtThreshold()
{
    if (!port_.isOpen())
        return;
    const int wanted = std::clamp(static_cast<int>(threshold_ - inBuffer_.size()), 1, 255);
    if (wanted == wakeCount_)
        return;
    termios tio{};
    if (::tcgetattr(port_.handle(), &tio) != 0)
        return;
    tio.c_cc[VMIN] = static_cast<cc_t>(wanted);
    tio.c_cc[VTIME] = 0;
    wakeCount_ = ::tcsetattr(port_.handle(), TCSANOW, &tio) == 0 ? wanted : 0;
}

void SerialPort::setRThreshold(int threshold)
{
    threshold_ = threshold;
    WakeAtThreshold();
}

// What the driver holds counts as waiting (InBufferCount), so it is handed over too: a whole
// reply the event loop has not yet got round to is still the reply.
QByteArray SerialPort::Input()
{
    Take(true);
    QByteArray bytes;
    bytes.swap(inBuffer_);
    WakeAtThreshold();
    return bytes;
}

int SerialPort::InBufferCount() const
{
    int held = 0;
    if (port_.isOpen() && ::ioctl(port_.handle(), FIONREAD, &held) != 0)
        held = 0;
    return static_cast<int>(inBuffer_.size() + port_.bytesAvailable()) + held;
}

void SerialPort::setInBufferCount(int count)
{
    if (count != 0)
        return;
    inBuffer_.clear();
    if (port_.isOpen()) {
        port_.readAll();  // bytes Qt already holds
        port_.clear(QSerialPort::Input);  // and those the driver still holds
    }
    WakeAtThreshold();
}

qint64 SerialPort::Take(bool driverToo)
{
    // Like a fixed-size receive buffer: what does not fit is lost, never an unbounded queue.
    // Read through a buffer on the stack: a reply is a few dozen bytes, and growing an array
    // on the heap for it at every read is most of what a read costs.
    char chunk[kInBufferSize];
    qint64 arrived = 0;
    auto keep = [&](qint64 got) {
        const qsizetype room = kInBufferSize - inBuffer_.size();
        inBuffer_.append(chunk, std::clamp<qsizetype>(got, 0, room));
        arrived += got;
    };
    for (qint64 got; (got = port_.read(chunk, sizeof chunk)) > 0;)
        keep(got);
    // The descriptor is non-blocking, so this only takes what is there; Qt's buffer, read
    // first, keeps the order.
    if (driverToo && port_.isOpen())
        for (ssize_t got; (got = ::read(port_.handle(), chunk, sizeof chunk)) > 0;)
            keep(got);
    return arrived;
}

void SerialPort::readWaiting()
{
    const qint64 arrived = Take(false);
    if (inBuffer_.size() >= threshold_ && arrived > 0) {
        LearnReplyTime();
        commEvent_ = ComEvReceive;
        emit OnComm();
    }
    WakeAtThreshold();
}

void SerialPort::handleError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // A vanished line keeps raising the error until the port is closed, so close first.
    const QString reason = QStringLiteral("serial port %1 lost: %2").arg(device_, port_.errorString());
    port_.close();
    port_.clearError();
    inBuffer_.clear();
    commEvent_ = ComEvPortLost;
    emit PortLost(reason);
    emit OnComm();
}

QString DescribeOpenError(const QString& device, QSerialPort::SerialPortError error,
                          const QString& systemText, const PortHolder& holder)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("cannot open serial port %1: no such device").arg(device);
    case QSerialPort::PermissionError:
        if (holder.Known())
            return QStringLiteral("cannot open serial port %1: in use by %2 (pid %3); a port has one "
                                  "owner (watch that monitor's UPS through it, or stop it)")
                .arg(device, holder.name.isEmpty() ? QStringLiteral("another process") : holder.name)
                .arg(holder.pid);
        return QStringLiteral("cannot open serial port %1: permission denied or in use "
                              "(add the user to the dialout group, or stop the other program "
                              "using it)")
            .arg(device);
    default:
        return QStringLiteral("cannot open serial port %1: %2").arg(device, systemText);
    }
}

}  // namespace kestrin

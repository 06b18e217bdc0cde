#include "serial_port.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/ioctl.h>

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

namespace {
constexpr int kBitsPerCharacter = 10;  // start, 8 data, stop
constexpr int kBitsPerSecond = 1200;
constexpr int CharactersMs(int count) { return count * kBitsPerCharacter * 1000 / kBitsPerSecond; }
}  // namespace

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
    replyMs_ = 0;  // perhaps another line, another UPS
    sinceWrite_.invalidate();
    return true;
}

// The UPS speaks only when written to. Once a reply has been seen to trickle in, the next one
// will not be whole before about the same time has passed, so the port stays out of the poll
// until then and the whole reply is read at once; the driver keeps what arrives meanwhile. The
// wait is always shorter than a poll period: a reply that took longer was never whole.
bool SerialPort::Output(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    if (port_.write(bytes) != bytes.size())
        return false;
    sinceWrite_.start();
    readsSinceWrite_ = 0;
    deafAfterWrite_ = replyMs_ > 0 && inBuffer_.isEmpty();
    if (deafAfterWrite_) {
        Listen(false);
        listenAgain_.start(replyMs_);
    }
    return true;
}

void SerialPort::LearnReplyTime()
{
    if (!sinceWrite_.isValid())
        return;
    constexpr int kEarlierMs = 2;
    const bool wholeAtFirstRead = readsSinceWrite_ == 1;
    if (wholeAtFirstRead && deafAfterWrite_) {
        // It was whole when we looked, perhaps long before: look a little earlier next time,
        // so that a UPS that once answered slowly is not waited for as slowly for ever. Looking
        // too early costs one more wake-up and teaches the time again.
        replyMs_ = std::max(1, replyMs_ - kEarlierMs);
        return;
    }
    // A reply whole at its first read comes faster than the line's character times (a
    // pseudo-terminal, a test): never wait for it.
    const qint64 longest = 2 * CharactersMs(threshold_);
    replyMs_ = wholeAtFirstRead ? 0 : static_cast<int>(std::min(sinceWrite_.elapsed(), longest));
}

// A reply at 1200 bit/s trickles in over 0.4 s, and every byte would wake whoever polls the port
// only to find too little waiting. Once the first bytes are in, the rest cannot be whole before
// their character times have passed, so the port is left out of the poll until then. A reply
// that comes faster (a pseudo-terminal, a test) is whole at the first read and never waits.
void SerialPort::ListenAfterRestOfReply()
{
    constexpr int kSlackMs = 20;
    const int missing = static_cast<int>(threshold_ - inBuffer_.size());
    if (inBuffer_.isEmpty() || missing <= 0)
        return;
    Listen(false);
    listenAgain_.start(CharactersMs(missing) + kSlackMs);
}

QByteArray SerialPort::Input()
{
    QByteArray bytes;
    bytes.swap(inBuffer_);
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
}

void SerialPort::readWaiting()
{
    // Like a fixed-size receive buffer: what does not fit is lost, never an unbounded queue.
    // Read through a buffer on the stack: a reply is a few dozen bytes, and growing an array
    // on the heap for it at every read is most of what a read costs.
    char chunk[kInBufferSize];
    qint64 arrived = 0;
    for (qint64 got; (got = port_.read(chunk, sizeof chunk)) > 0; arrived += got) {
        const qsizetype room = kInBufferSize - inBuffer_.size();
        inBuffer_.append(chunk, std::clamp<qsizetype>(got, 0, room));
    }
    if (arrived > 0)
        ++readsSinceWrite_;
    if (inBuffer_.size() >= threshold_ && arrived > 0) {
        LearnReplyTime();
        commEvent_ = ComEvReceive;
        emit OnComm();
    }
    ListenAfterRestOfReply();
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

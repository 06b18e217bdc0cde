#include "serial_port.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

#include <sys/ioctl.h>
#include <termios.h>

namespace kestrin {

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::readWaiting);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialPort::handleError);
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
    return true;
}

bool SerialPort::Output(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    return port_.write(bytes) == bytes.size();
}

QByteArray SerialPort::Input()
{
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

void SerialPort::setRThreshold(int threshold)
{
    threshold_ = threshold;
    WakeAtThreshold();
}

// At 1200 bit/s a reply trickles in a byte or two per read, and every read would wake the
// event loop. The line discipline can hold bytes back until enough wait (VMIN, with no VTIME),
// so a reply costs one wake-up. Hang-ups and errors still wake at once.
void SerialPort::WakeAtThreshold()
{
    if (!port_.isOpen())
        return;
    const auto missing = static_cast<int>(threshold_ - inBuffer_.size() - port_.bytesAvailable());
    const int wanted = std::clamp(missing, 1, 255);
    if (wanted == wakeCount_)
        return;
    termios tio{};
    if (::tcgetattr(port_.handle(), &tio) != 0)
        return;
    tio.c_cc[VMIN] = static_cast<cc_t>(wanted);
    tio.c_cc[VTIME] = 0;
    wakeCount_ = ::tcsetattr(port_.handle(), TCSANOW, &tio) == 0 ? wanted : 0;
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

void SerialPort::readWaiting()
{
    const QByteArray arrived = port_.readAll();
    // Like a fixed-size receive buffer: what does not fit is lost, never an unbounded queue.
    const qsizetype room = kInBufferSize - inBuffer_.size();
    inBuffer_.append(arrived.left(std::max<qsizetype>(room, 0)));
    if (inBuffer_.size() >= threshold_ && arrived.size() > 0) {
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

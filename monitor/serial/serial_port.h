#pragma once
// The serial port component the monitor and the link control talk through: a small face over
// QSerialPort with the members the protocol code was written against.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "port_holder.h"

namespace kestrin {

// Values of CommEvent.
enum CommEventCode : int {
    ComEvNone = 0,
    ComEvReceive = 2,   // at least the receive threshold waits
    ComEvPortLost = 1010,  // read or resource error: the port was closed
};

// The line: 1200 bit/s, ten bits a character (start, 8 data, stop).
constexpr int kLineBitsPerSecond = 1200;
constexpr int kLineBitsPerCharacter = 10;
// The time `count` characters take on the line, in whole milliseconds rounded up.
constexpr int LineTimeMs(int count)
{
    return (count * kLineBitsPerCharacter * 1000 + kLineBitsPerSecond - 1) / kLineBitsPerSecond;
}

class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultThreshold = 49;
    static constexpr int kInBufferSize = 1024;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // A device path such as /dev/ttyS0 or /dev/pts/3.
    void setCommPort(const QString& device);
    QString CommPort() const { return device_; }

    // 1200 bit/s, 8 data bits, no parity, one stop bit, no flow control. On failure the
    // port stays closed and LastError() says why, naming the device.
    bool setPortOpen(bool open);
    bool PortOpen() const;
    QString LastError() const { return lastError_; }

    // Writes the bytes; false when the port is closed or the write failed.
    bool Output(const QByteArray& bytes);
    // Everything waiting, here and in the driver, which is then no longer waiting.
    QByteArray Input();
    // What waits, both here and in the driver (which keeps a reply while it trickles in).
    int InBufferCount() const;
    // Only 0 is meaningful: discard everything waiting, including what the driver holds.
    void setInBufferCount(int count);

    int CommEvent() const { return commEvent_; }
    void setRThreshold(int threshold);
    int RThreshold() const { return threshold_; }

signals:
    // Raised with CommEvent ComEvReceive when the threshold is reached, and with
    // ComEvPortLost after the port had to be closed.
    void OnComm();
    void PortLost(const QString& reason);

private:
    void readWaiting();
    // Appends what Qt holds and, with `driverToo`, what the driver holds; the count read.
    qint64 Take(bool driverToo);
    void handleError(QSerialPort::SerialPortError error);
    void WakeAtThreshold();
    void Listen(bool on);
    void LearnReplyTime();
    PortHolder Holder();

    QSerialPort port_;
    QString device_;
    // The last search for whoever holds the port: opens are retried every poll, and a search
    // through /proc is not something to repeat every two seconds.
    PortHolder holder_;
    qint64 holderSearchedMs_ = -1;
    QString lastError_;
    QByteArray inBuffer_;
    int threshold_ = kDefaultThreshold;
    int commEvent_ = ComEvNone;
    int wakeCount_ = 0;  // the driver's VMIN as last set; 0 when unknown
    QTimer listenAgain_;
    QElapsedTimer sinceWrite_;
    bool deafAfterWrite_ = false;
    int deafMs_ = 0;
    // From a write to a whole reply, on a line whose replies take long enough to be worth not
    // listening for; 0 while they come at once or none was seen yet.
    int replyMs_ = 0;
    // Between the last two writes that were not one right after the other: the poll period.
    int writeGapMs_ = 0;
};

// A readable reason for a failed open, naming the device, the process holding it when that is
// known, and what the operator can do.
QString DescribeOpenError(const QString& device, QSerialPort::SerialPortError error,
                          const QString& systemText, const PortHolder& holder = {});

}  // namespace kestrin

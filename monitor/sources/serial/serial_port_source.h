#pragma once
// The serial source on the real serial component: the port's events drive it.
#include <QObject>
#include <QString>

#include <memory>

#include "serial/serial_port.h"
#include "serial_link.h"
#include "serial_source.h"

namespace kestrin {

class SerialPortSource : public QObject, public ReadingSource {
    Q_OBJECT
public:
    explicit SerialPortSource(const QString& device, QObject* parent = nullptr);

    std::string Name() const override { return serial_.Name(); }
    void Start(SourceEvents& events) override { serial_.Start(events); }
    void Poll(const PendingRequests& requests) override { serial_.Poll(requests); }

    SerialPort& Port() { return port_; }

private:
    SerialPort port_;
    SerialLink link_{port_};
    SerialSource serial_{link_};
};

}  // namespace kestrin

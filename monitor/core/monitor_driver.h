#pragma once
// Runs the core on real timers and the real serial component.
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "monitor_core.h"
#include "serial/serial_port.h"

namespace kestrin {

class SerialLink;

class MonitorDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPeriodMs = 2000;

    MonitorDriver(const QString& device, int pollMs, int refreshMs, Clock clock = SystemLocalTime,
                  QObject* parent = nullptr);
    ~MonitorDriver() override;

    MonitorCore& Core() { return *core_; }
    SerialPort& Port() { return port_; }
    // Set the listener before Start so the start-up messages reach it.
    void Start();
    // Once stopped, no poll runs again, so no pending request can go out while the program ends.
    void Stop();

private:
    SerialPort port_;
    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<MonitorCore> core_;
    QTimer pollTimer_;
    QTimer refreshTimer_;
};

}  // namespace kestrin

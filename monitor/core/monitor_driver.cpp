#include "monitor_driver.h"

#include "serial_link.h"

namespace kestrin {

MonitorDriver::MonitorDriver(const QString& device, int pollMs, int refreshMs, Clock clock,
                             QObject* parent)
    : QObject(parent), link_(std::make_unique<SerialLink>(port_)),
      core_(std::make_unique<MonitorCore>(*link_, std::move(clock)))
{
    port_.setCommPort(device);
    pollTimer_.setInterval(pollMs);
    refreshTimer_.setInterval(refreshMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { core_->Poll(); });
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { core_->Refresh(); });
    connect(&port_, &SerialPort::OnComm, this, [this] { core_->OnComm(port_.CommEvent()); });
    connect(&port_, &SerialPort::PortLost, this,
            [this](const QString& reason) { core_->PortLost(reason.toStdString()); });
}

MonitorDriver::~MonitorDriver() = default;

void MonitorDriver::Start()
{
    core_->Start();
    pollTimer_.start();
    refreshTimer_.start();
}

void MonitorDriver::Stop()
{
    pollTimer_.stop();
    refreshTimer_.stop();
}

}  // namespace kestrin

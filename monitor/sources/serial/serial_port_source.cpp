/*
 * Sets the device and routes the port's receive and port-lost signals into the SerialSource; with
 * this as the context, the connections end when the object is destroyed.
 */
#include "serial_port_source.h"

namespace kestrin {

SerialPortSource::SerialPortSource(const QString& device, QObject* parent) : QObject(parent)
{
    port_.setCommPort(device);
    connect(&port_, &SerialPort::OnComm, this, [this] { serial_.OnComm(port_.CommEvent()); });
    connect(&port_, &SerialPort::PortLost, this,
            [this](const QString& reason) { serial_.PortLost(reason.toStdString()); });
}

}  // namespace kestrin

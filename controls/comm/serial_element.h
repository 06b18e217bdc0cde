#pragma once

#include <serial/serial_port.h>

#include <frame/elements/element.h>

namespace quorvel::comm {

// The serial port component as the control's child MSComm1: no place on the surface, but it
// describes its state with the other elements so tests and tools can see it.
class SerialElement : public frame::Element {
public:
    explicit SerialElement(QString name, int index = -1);

    kestrin::SerialPort& Port() { return port_; }
    const kestrin::SerialPort& Port() const { return port_; }

    QJsonObject Describe() const override;

protected:
    const char* Kind() const override { return "SerialPort"; }

private:
    kestrin::SerialPort port_;
};

}  // namespace quorvel::comm

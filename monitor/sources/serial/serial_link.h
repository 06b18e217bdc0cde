/*
 * Forwards each CommLink call to a SerialPort it holds by reference, so the port must outlive the
 * link. Input is discarded by setting the port's input count to zero.
 */
#pragma once
#include "comm_link.h"
#include "serial/serial_port.h"

namespace kestrin {

// The core's view of the real serial component.
class SerialLink : public CommLink {
public:
    explicit SerialLink(SerialPort& port) : port_(port) {}

    std::string Device() const override { return port_.CommPort().toStdString(); }
    bool PortOpen() const override { return port_.PortOpen(); }
    bool Open(std::string& reason) override;
    bool Output(uint8_t byte) override;
    int InBufferCount() const override { return port_.InBufferCount(); }
    void DiscardInput() override { port_.setInBufferCount(0); }
    FrameBuffer Input() override;

private:
    SerialPort& port_;
};

}  // namespace kestrin

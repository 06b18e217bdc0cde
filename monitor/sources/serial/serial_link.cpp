/*
 * Adapts SerialPort to CommLink: a failed open reports the port's last error text, bytes go out
 * one at a time, and input comes in as a whole buffer.
 */
#include "serial_link.h"

namespace kestrin {

bool SerialLink::Open(std::string& reason)
{
    if (port_.setPortOpen(true))
        return true;
    reason = port_.LastError().toStdString();
    return false;
}

bool SerialLink::Output(uint8_t byte)
{
    return port_.Output(QByteArray(1, static_cast<char>(byte)));
}

FrameBuffer SerialLink::Input()
{
    const QByteArray bytes = port_.Input();
    return FrameBuffer(bytes.begin(), bytes.end());
}

}  // namespace kestrin

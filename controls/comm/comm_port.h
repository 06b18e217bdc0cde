#pragma once

#include <QString>

namespace quorvel::comm {

// The PortNum-th serial port: 1 is /dev/ttyS0. Empty for a number below 1, which names no port.
QString SerialDevicePath(int portNum);

}  // namespace quorvel::comm

/*
 * Maps a one-based port number to its /dev/ttyS device path.
 */
#include "comm_port.h"

namespace quorvel::comm {

QString SerialDevicePath(int portNum)
{
    if (portNum < 1)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(portNum - 1);
}

}  // namespace quorvel::comm

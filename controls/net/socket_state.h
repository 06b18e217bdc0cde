#pragma once

#include <cstdint>

namespace quorvel::net {

// The numbers are what a host reads from State, so they never change.
enum class SocketState : int32_t {
    Closed = 0,
    Open = 1,
    Listening = 2,
    ConnectionPending = 3,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    Closing = 8,
    Error = 9,
};

}  // namespace quorvel::net

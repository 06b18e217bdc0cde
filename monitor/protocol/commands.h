#pragma once
#include <cstdint>
#include <string_view>

namespace kestrin {

// One byte each, no parameters; only the status query is ever answered.
enum class Command : uint8_t {
    StatusQuery = 0x75,
    Silence = 0x45,
    Shutdown = 0x55,
    PowerOn = 0x35,
};

// Operator-facing name of a command byte, for messages such as "not sent".
std::string_view CommandName(uint8_t byte);

}  // namespace kestrin

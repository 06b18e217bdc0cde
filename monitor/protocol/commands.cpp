/*
 * Maps a command byte to its operator-facing name; any byte matching no Command value gets
 * "unknown command".
 */
#include "commands.h"

namespace kestrin {

std::string_view CommandName(uint8_t byte)
{
    switch (static_cast<Command>(byte)) {
    case Command::StatusQuery: return "status query";
    case Command::Silence: return "silence";
    case Command::Shutdown: return "shutdown";
    case Command::PowerOn: return "power-on";
    }
    return "unknown command";
}

}  // namespace kestrin

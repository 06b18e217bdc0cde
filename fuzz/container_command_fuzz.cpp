// Arbitrary lines through the control container's command parser. A refused line must say
// what is wrong; an accepted one must be a real command or a blank or comment line.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "command_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           static_cast<qsizetype>(size));
    const quorvel::container::ParsedCommand parsed = quorvel::container::ParseCommand(line);
    if (!parsed.ok && parsed.error.isEmpty())
        __builtin_trap();
    if (parsed.ok && !parsed.error.isEmpty())
        __builtin_trap();
    return 0;
}

// Arbitrary text through the settings-file parser: it either names the line that is wrong, on
// one line, or gives settings each of which the command line would have accepted too.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "app/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = kestrin::ParseConfigText(text, "fuzz.conf");
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        if (error->rfind("fuzz.conf:", 0) != 0 || error->find('\n') != std::string::npos)
            __builtin_trap();
        return 0;
    }
    const kestrin::Options& options = std::get<kestrin::Options>(parsed);
    for (const kestrin::FlagSpec& flag : kestrin::AcceptedFlags()) {
        if (!options.Has(flag.name))
            continue;
        if (flag.commandLineOnly)
            __builtin_trap();
        const std::string value = options.Value(flag.name);
        if (value.find_first_of("\n\r") != std::string::npos || !kestrin::CheckFlagValue(flag, value).empty())
            __builtin_trap();
        if ((flag.kind == kestrin::ArgKind::Value || flag.kind == kestrin::ArgKind::Milliseconds) && value.empty())
            __builtin_trap();
    }
    return 0;
}

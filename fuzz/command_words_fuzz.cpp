// The command settings (host-shutdown-cmd, on-event): any text either is refused with a reason
// or gives words that, joined for a message and split again, are the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "command_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto split = kestrin::policy::SplitCommandWords(text);
    auto* words = std::get_if<std::vector<std::string>>(&split);
    if (!words)
        return 0;
    if (words->empty() || words->front().empty())
        std::abort();
    auto again = kestrin::policy::SplitCommandWords(kestrin::policy::JoinCommandWords(*words));
    auto* same = std::get_if<std::vector<std::string>>(&again);
    if (!same || *same != *words)
        std::abort();
    return 0;
}

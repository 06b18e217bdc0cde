// Arbitrary text through the parser of the history's time ranges (`kestrin history --from`).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int64_t kNow = 1'765'591'200'000;
    const auto parsed = kestrin::history::ParseTimeText(text, kNow);
    if (!parsed)
        return 0;
    // A span reaches back, never forward.
    if (!text.empty() && text.front() == '-' && *parsed > kNow)
        __builtin_trap();
    // Any time the export can print reads back as the same time.
    if (*parsed >= 0 && *parsed < 253'402'300'800'000) {
        const auto again = kestrin::history::ParseTimeText(kestrin::history::FormatUtc(*parsed), kNow);
        if (!again || *again != *parsed)
            __builtin_trap();
    }
    return 0;
}

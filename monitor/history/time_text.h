#pragma once
// The times an operator types for a range of history: ISO 8601 or a span back from now.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::history {

inline constexpr const char* kAcceptedTimes =
    "YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS[.mmm]] (local time, or with Z or +HH:MM), "
    "now, or a span back from now such as -90s, -30m, -1h, -7d, -2w";

// UTC milliseconds, or nothing for a text that is none of the accepted forms.
std::optional<int64_t> ParseTimeText(std::string_view text, int64_t nowMs);

// ISO 8601 in UTC with milliseconds: 2026-12-13T02:30:00.000Z.
std::string FormatUtc(int64_t ms);

}  // namespace kestrin::history

#pragma once
// A reading scaled from a 16-bit count, described as data so that each decoder is a table a
// reader can hold against the frame layout. The monitor and the link control share the
// machinery and keep their own tables, since their scalings differ.
#include <cstdint>
#include <span>

#include <quorvel/records.h>

#include "frame.h"

namespace kestrin {

struct ScaledReading {
    int lowByte;  // the high byte follows it
    int32_t factor;
    int32_t divisor;
    int32_t quorvel::TypSample17::*target;
    const char* name;
};

inline void ApplyScaledReadings(std::span<const ScaledReading> table,
                                std::span<const uint8_t> frame, quorvel::TypSample17& sample)
{
    for (const ScaledReading& row : table)
        sample.*row.target = ScaleReading(ReadRaw16(frame, row.lowByte), row.factor, row.divisor);
}

}  // namespace kestrin

#pragma once

#include <quorvel/records.h>
#include <quorvel/variant.h>

namespace quorvel::comm {

// A TypSample17 as the record value hosts receive, members in declaration order.
Variant SampleRecord(const TypSample17& sample);

}  // namespace quorvel::comm

/*
 * Copies the status flags into a blank UpsReadings and formats them as NUT status words.
 */
#include "status_tokens.h"

#include "core/ups_readings.h"
#include "core/vocabulary.h"

namespace kestrin::policy {

std::string NutStatusTokens(const UpsStatus& status)
{
    UpsReadings r;
    CopyStatusFlags(status, r);
    return StatusText(r);
}

}  // namespace kestrin::policy

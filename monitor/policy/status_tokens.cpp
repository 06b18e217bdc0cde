#include "status_tokens.h"

#include "nut_attach.h"
#include "nut_variables.h"

namespace kestrin::policy {

std::string NutStatusTokens(const UpsStatus& status)
{
    nut::UpsReadings r;
    nut::CopyStatusFlags(status, r);
    return nut::NutStatus(r, false);
}

}  // namespace kestrin::policy

#pragma once
// The UPS's state in the words NUT clients know (OL, OB, LB, BYPASS, OFF, ...), the same
// words the network server gives for ups.status.
#include <string>

#include "core/status.h"

namespace kestrin::policy {

std::string NutStatusTokens(const UpsStatus& status);

}  // namespace kestrin::policy

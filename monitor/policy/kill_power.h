#pragma once
// kestrin --kill-power: the last word of a host that the policy shut down. It switches the
// UPS off only when the policy left its flag during this boot.
#include <cstdio>

#include "policy_options.h"

namespace kestrin::policy {

// Exit codes: the byte went out; nothing sent because there is no valid flag; the flag was
// valid but the byte could not be sent.
constexpr int kKillPowerSent = 0;
constexpr int kKillPowerNoFlag = 3;
constexpr int kKillPowerFailed = 1;

int RunKillPower(const PolicyFlagValues& flags, std::FILE* err);

}  // namespace kestrin::policy

/*
 * Adds up the power values of the healthy UPSes and decides once per episode whether the host
 * shutdown runs. Judge compares that total with the minimum. It sets ran_ the first time the total
 * falls short and clears it once the total recovers. Recount only does the clearing.
 */
#include "supplies.h"

namespace kestrin::policy {

namespace {

int HealthyValue(const std::vector<SupplyVerdict>& verdicts)
{
    int healthy = 0;
    for (const SupplyVerdict& v : verdicts)
        if (v.kind == SupplyVerdict::Kind::Healthy)
            healthy += v.powerValue;
    return healthy;
}

}  // namespace

void Supplies::Recount(const std::vector<SupplyVerdict>& verdicts)
{
    if (HealthyValue(verdicts) >= min_)
        ran_ = false;
}

SuppliesCall Supplies::Judge(const std::vector<SupplyVerdict>& verdicts)
{
    SuppliesCall call;
    std::string lost;
    call.healthy = HealthyValue(verdicts);
    // Only lost UPSes with a positive power value are named; a watched-only UPS or one with power
    // value 0 never appears in why.
    for (const SupplyVerdict& v : verdicts)
        if (v.kind == SupplyVerdict::Kind::Lost && v.powerValue > 0)
            lost += (lost.empty() ? "" : ", ") + v.name + " (" + CriticalName(v.reason) + ")";
    if (call.healthy >= min_) {
        ran_ = false;
        return call;
    }
    // Example: with a minimum of 2 and one healthy supply, the first Judge gives runNow; later
    // ones give alreadyRan until a call counts 2 healthy again.
    if (ran_) {
        call.alreadyRan = true;
        return call;
    }
    ran_ = true;
    call.runNow = true;
    call.why = "the UPSes still healthy feed " + std::to_string(call.healthy) + " of the " +
               std::to_string(min_) + " power supplies this computer needs; lost: " + lost;
    return call;
}

}  // namespace kestrin::policy

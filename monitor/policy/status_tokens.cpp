#include "status_tokens.h"

#include "nut_variables.h"

namespace kestrin::policy {

std::string NutStatusTokens(const UpsStatus& status)
{
    using quorvel::FromBool16;
    nut::UpsReadings r;
    r.commOk = FromBool16(status.Status.CommOk);
    r.inputOk = FromBool16(status.Status.InputOk);
    r.outOk = FromBool16(status.Status.OutOk);
    r.battOk = FromBool16(status.Status.BattOk);
    r.loadOk = FromBool16(status.Status.LoadOk);
    r.tempOk = FromBool16(status.Status.TempOk);
    r.isBypass = FromBool16(status.IsBypass);
    r.upsOff = FromBool16(status.UpsOff);
    return nut::NutStatus(r, false);
}

}  // namespace kestrin::policy

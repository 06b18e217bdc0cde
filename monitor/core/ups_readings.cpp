/*
 * Copies the core's status flags into the faces' readings, converting each with FromBool16;
 * UpsBoard::Take fills the frame values and the board's own fields.
 */
#include "ups_readings.h"

#include "status.h"

namespace kestrin {

using quorvel::FromBool16;

void CopyStatusFlags(const UpsStatus& st, UpsReadings& r)
{
    r.commOk = FromBool16(st.Status.CommOk);
    r.inputOk = FromBool16(st.Status.InputOk);
    r.outOk = FromBool16(st.Status.OutOk);
    r.battOk = FromBool16(st.Status.BattOk);
    r.loadOk = FromBool16(st.Status.LoadOk);
    r.tempOk = FromBool16(st.Status.TempOk);
    r.isBypass = FromBool16(st.IsBypass);
    r.upsOff = FromBool16(st.UpsOff);
}

}  // namespace kestrin

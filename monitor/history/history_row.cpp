/*
 * Looks up readings by their column name and turns a stored row's link and condition bits into NUT
 * status words through the shared status formatter.
 */
#include "history_row.h"

namespace kestrin::history {

int ReadingIndex(std::string_view column)
{
    for (int i = 0; i < kReadingCount; ++i)
        if (column == kReadings[i].column)
            return i;
    return -1;
}

const Variable* ExportName(const Reading& reading) { return VariableForReading(reading.reading); }

std::string StatusTokens(LinkState link, int conditions)
{
    // Without a live link there is nothing to report, so Unknown and Lost both give an empty
    // string.
    if (link != LinkState::Ok)
        return {};
    UpsReadings r;
    r.commOk = true;
    r.inputOk = !(conditions & kMainsFailed);
    r.outOk = !(conditions & kOutputAbnormal);
    r.battOk = !(conditions & kBatteryLow);
    r.loadOk = !(conditions & kOverload);
    r.tempOk = !(conditions & kOvertemperature);
    r.isBypass = (conditions & kOnBypass) != 0;
    r.upsOff = (conditions & kUpsOff) != 0;
    return StatusText(r);
}

}  // namespace kestrin::history

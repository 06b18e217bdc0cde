/*
 * Registers CtlLCD, a seven-segment readout laid out for three integer digits and one decimal.
 * Tenfold is off, so Value is held and shown unscaled, and the member table exposes Value as a
 * Single get and put under one dispatch id.
 */
#include "seven_segment_readout.h"

#include <frame/registry.h>

namespace quorvel::lcd {
namespace {

const frame::MemberInfo kLcdMembers[] = {
    {"Value", SevenSegmentReadout::kValueId, frame::MemberKind::Get, "Single", {}, ""},
    {"Value", SevenSegmentReadout::kValueId, frame::MemberKind::Put, "Single", {}, ""},
};

}  // namespace

// Three integer digits, the point, one decimal.
class CtlLCD : public SevenSegmentReadout {
public:
    CtlLCD(const frame::ClassRow &row, IHostSite *site)
        : SevenSegmentReadout(row, site, {{210, 420, 630, 1050}, 105, 840, 105}, /*tenfold=*/false) {}
};

QUORVEL_REGISTER_CONTROL(CtlLCD, kLcdMembers);

}  // namespace quorvel::lcd

#include "seven_segment_readout.h"

#include <frame/registry.h>

namespace quorvel::lcd {
namespace {

const frame::MemberInfo kLcd2Members[] = {
    {"Value", SevenSegmentReadout::kValueId, frame::MemberKind::Get, "Single", {}, ""},
    {"Value", SevenSegmentReadout::kValueId, frame::MemberKind::Put, "Single", {}, ""},
};

}  // namespace

// Two integer digits, the point, two decimals: the same cells showing ten times Value.
class CtlLCD2_ : public SevenSegmentReadout {
public:
    CtlLCD2_(const frame::ClassRow &row, IHostSite *site)
        : SevenSegmentReadout(row, site, {{210, 420, 840, 1050}, 105, 660, 120}, /*tenfold=*/true) {}
};

QUORVEL_REGISTER_CONTROL(CtlLCD2_, kLcd2Members);

}  // namespace quorvel::lcd

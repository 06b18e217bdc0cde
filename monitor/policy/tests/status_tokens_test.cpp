// The status words the on-event command gets are the ones the NUT server gives for ups.status,
// for every combination of the flags.
#include <gtest/gtest.h>

#include "nut_attach.h"
#include "nut_variables.h"
#include "status_tokens.h"

namespace kestrin::policy {
namespace {

TEST(StatusTokens, TheSameWordsAsTheNutServerForEveryCombinationOfFlags)
{
    constexpr int kFlags = 8;
    for (int bits = 0; bits < (1 << kFlags); ++bits) {
        const auto on = [bits](int i) { return quorvel::ToBool16((bits >> i) & 1); };
        UpsStatus s;
        s.Status.CommOk = on(0);
        s.Status.InputOk = on(1);
        s.Status.OutOk = on(2);
        s.Status.BattOk = on(3);
        s.Status.LoadOk = on(4);
        s.Status.TempOk = on(5);
        s.IsBypass = on(6);
        s.UpsOff = on(7);
        nut::UpsReadings r;
        nut::CopyStatusFlags(s, r);
        EXPECT_EQ(NutStatusTokens(s), nut::NutStatus(r, false)) << "flags " << bits;
    }
}

}  // namespace
}  // namespace kestrin::policy

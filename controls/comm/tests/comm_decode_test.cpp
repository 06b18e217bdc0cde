/*
 * Unit tests for the link control's frame decoder, flag derivation, port naming and sample record,
 * driven by hand-built 49-byte frames instead of a live port. Each test starts from a zeroed frame
 * with only the head and tail set. It writes little-endian raw counts or flag bytes at chosen
 * offsets, runs DecodeInput and checks the resulting TypIn or TypFlag. One test also runs the
 * monitor's DecodeFrame on the same bytes to show exactly where the two scalings differ.
 */
#include "comm_decode.h"
#include "comm_port.h"
#include "sample_record.h"

#include <protocol/decode_frame.h>

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::comm {
namespace {

// A 49-byte frame of zeros with 0x3E first and 0x0D last, so only the bytes a case writes carry
// readings.
std::vector<uint8_t> EmptyFrame()
{
    std::vector<uint8_t> f(49, 0);
    f.front() = 0x3E;
    f.back() = 0x0D;
    return f;
}

// Writes a 16-bit count low byte first at offset low and high byte at low + 1; 1064 gives 0x28
// then 0x04.
void Put16(std::vector<uint8_t>& f, int low, uint16_t raw)
{
    f[low] = static_cast<uint8_t>(raw & 0xFF);
    f[low + 1] = static_cast<uint8_t>(raw >> 8);
}

// One reading: the offset its raw count goes to, the TypSample17 member it lands in, and the
// rounded value expected.
struct ScalingCase {
    const char* what;
    int lowByte;
    uint16_t raw;
    int32_t TypSample17::*member;
    int32_t expected;
};

TEST(CommDecode, ScalesEachReadingWithThisControlsFactors)
{
    using S = TypSample17;
    // Ties round to even, as the 4.5, 13.5, 360.5, 361.5 and 50.5 cases show. Io0 is rounded once
    // after halving, so 1064 gives 18.70 and then 19, not 19 halved. The 65535 case checks that
    // 65535 × 350 / 1024 ≈ 22400.4 decodes without overflow.
    const ScalingCase cases[] = {
        {"Io0 is halved: 18/1024", 8, 1024, &S::Io0, 18},
        {"Io1 36/1024", 22, 1024, &S::Io1, 36},
        {"Io2 36/1024", 24, 1024, &S::Io2, 36},
        {"BI 22/1024", 12, 1024, &S::BI, 22},
        {"Io0 rounds once, after halving: 37.41 / 2 = 18.70", 8, 1064, &S::Io0, 19},
        {"Io0 half to even: 4.5", 8, 256, &S::Io0, 4},
        {"Io0 half to even: 13.5", 8, 768, &S::Io0, 14},
        {"BV 360.5 to even", 2, 721, &S::BV, 360},
        {"BV 361.5 to even", 2, 723, &S::BV, 362},
        {"Vi0 350/1024", 4, 1024, &S::Vi0, 350},
        {"bytes 14-15 are phase C", 14, 1024, &S::Vi2, 350},
        {"bytes 16-17 are phase B", 16, 1024, &S::Vi1, 350},
        {"Vo0 250/1024", 6, 1024, &S::Vo0, 250},
        {"Vo1", 18, 1024, &S::Vo1, 250},
        {"Vo2", 20, 1024, &S::Vo2, 250},
        {"largest count does not overflow", 4, 65535, &S::Vi0, 22400},
        {"Fi0 raw/400", 32, 20600, &S::Fi0, 52},
        {"Fi1 from the same bytes", 32, 20600, &S::Fi1, 52},
        {"Fi2 50.5 to even", 32, 20200, &S::Fi2, 50},
    };
    // Each case starts from a fresh frame, so a reading from an earlier case cannot leak in.
    for (const ScalingCase& c : cases) {
        auto f = EmptyFrame();
        Put16(f, c.lowByte, c.raw);
        TypIn in;
        DecodeInput(f, in);
        EXPECT_EQ(in.Sample17.*c.member, c.expected) << c.what;
    }
}

TEST(CommDecode, DiffersFromTheMonitorOnlyInLoadsAndChargingReading)
{
    // The same frame through both tables: where the scalings agree the values must too.
    auto f = EmptyFrame();
    // Fills every 16-bit slot from offset 2 to 32 with a distinct count, from 1074 at offset 2 up
    // to 2184 at offset 32.
    for (int low = 2; low <= 32; low += 2)
        Put16(f, low, static_cast<uint16_t>(1000 + 37 * low));
    TypIn in;
    DecodeInput(f, in);
    kestrin::TypFrame monitor;
    kestrin::DecodeFrame(f, monitor);
    const TypSample17& c = in.Sample17;
    const TypSample17& m = monitor.Sample;
    for (auto member : {&TypSample17::BV, &TypSample17::Vi0, &TypSample17::Vi1, &TypSample17::Vi2,
                        &TypSample17::Vo0, &TypSample17::Vo1, &TypSample17::Vo2, &TypSample17::Fi0,
                        &TypSample17::Fi1, &TypSample17::Fi2, &TypSample17::Fo0, &TypSample17::Fo1,
                        &TypSample17::Fo2})
        EXPECT_EQ(c.*member, m.*member);
    // Only the loads and the charging reading disagree; Io1 and Io2 are in neither check.
    EXPECT_NE(c.Io0, m.Io0);
    EXPECT_NE(c.BI, m.BI);
    // Fo0 is 50 here although the count at offset 32 (2184) gives about 5 under raw/400, so it
    // does not follow that slot.
    EXPECT_EQ(c.Fo0, 50);
}

// Head, ident and the ten status bytes 34–43 are copied; Fin, BattCount, Check and Tail stay zero
// even with bytes 44–47 all set.
TEST(CommDecode, KeepsHeadIdentAndStatusBytesButNothingAfterThem)
{
    auto f = EmptyFrame();
    f[1] = 0x7A;
    for (int k = 0; k < 10; ++k)
        f[34 + k] = static_cast<uint8_t>(0xA0 + k);
    for (int i = 44; i <= 47; ++i)
        f[i] = 0xFF;
    TypIn in;
    DecodeInput(f, in);
    EXPECT_EQ(in.Head, 0x3E);
    EXPECT_EQ(in.Ident, 0x7A);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(in.Flag10[k], 0xA0 + k) << "Flag10(" << k << ")";
    EXPECT_EQ(in.Fin, 0.0f);
    EXPECT_EQ(in.BattCount, 0);
    EXPECT_EQ(in.Check, 0);
    EXPECT_EQ(in.Tail, 0);
}

// Each single bit is found at its position and its complement is not; the out-of-range positions 8
// and −1 read false.
TEST(CommDecode, GetBitReadsEachBitByItsValue)
{
    for (int n = 0; n < 8; ++n) {
        const auto only = static_cast<uint8_t>(1u << n);
        EXPECT_TRUE(GetBit(only, n)) << n;
        EXPECT_FALSE(GetBit(static_cast<uint8_t>(~only), n)) << n;
    }
    EXPECT_FALSE(GetBit(0xFF, 8));
    EXPECT_FALSE(GetBit(0xFF, -1));
}

struct FlagCase {
    const char* what;
    int frameByte;
    uint8_t value;
    TypFlag expected;  // CommOk and TempOk stay false
};

// Setting one byte decides the flags. In the all-clear row OutOk, BattOk, LoadOk and IsInv are
// true, so a set bit clears them; InputOk and IsCharge come true from a set bit.
TEST(CommDecode, DeriveFlagsReadsThisControlsBits)
{
    constexpr int16_t T = kTrue, F = kFalse;
    // Order: CommOk, OutOk, InputOk, TempOk, BattOk, IsCharge, LoadOk, IsInv.
    const FlagCase cases[] = {
        {"all clear", 34, 0x00, {F, T, F, F, T, F, T, T}},
        {"byte 34 = 0x81: input ok, not inverting, output ok", 34, 0x81, {F, T, T, F, T, F, T, F}},
        {"byte 34 bit 5: output fault", 34, 0x20, {F, F, F, F, T, F, T, T}},
        {"byte 37 = 0x40: battery fault", 37, 0x40, {F, T, F, F, F, F, T, T}},
        {"byte 36 bit 6 is the monitor's battery bit, not ours", 36, 0x40, {F, T, F, F, T, F, T, T}},
        {"byte 36 bit 2: charging", 36, 0x04, {F, T, F, F, T, T, T, T}},
        {"byte 38 bit 0: overload", 38, 0x01, {F, T, F, F, T, F, F, T}},
        {"byte 37 bit 4 is the monitor's load bit, not ours", 37, 0x10, {F, T, F, F, T, F, T, T}},
        {"byte 35 is not read", 35, 0xFF, {F, T, F, F, T, F, T, T}},
    };
    for (const FlagCase& c : cases) {
        auto f = EmptyFrame();
        f[c.frameByte] = c.value;
        TypIn in;
        DecodeInput(f, in);
        TypFlag flags;
        DeriveFlags(in, flags);
        const TypFlag& e = c.expected;
        EXPECT_EQ(flags.CommOk, e.CommOk) << c.what;
        EXPECT_EQ(flags.OutOk, e.OutOk) << c.what;
        EXPECT_EQ(flags.InputOk, e.InputOk) << c.what;
        EXPECT_EQ(flags.TempOk, e.TempOk) << c.what;
        EXPECT_EQ(flags.BattOk, e.BattOk) << c.what;
        EXPECT_EQ(flags.IsCharge, e.IsCharge) << c.what;
        EXPECT_EQ(flags.LoadOk, e.LoadOk) << c.what;
        EXPECT_EQ(flags.IsInv, e.IsInv) << c.what;
    }
}

// Port numbers start at 1, so number n names /dev/ttyS(n−1); zero and negative numbers give an
// empty path.
TEST(CommPort, NumbersCountFromTheFirstSerialPort)
{
    EXPECT_EQ(SerialDevicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialDevicePath(4), QStringLiteral("/dev/ttyS3"));
    EXPECT_TRUE(SerialDevicePath(0).isEmpty());
    EXPECT_TRUE(SerialDevicePath(-3).isEmpty());
}

// Only three members are set; the rest must still appear as I4 fields, in declaration order.
TEST(SampleRecordTest, MembersInDeclarationOrder)
{
    TypSample17 s;
    s.BV = 1;
    s.Io1 = -7;
    s.Fo2 = 50;
    const Record r = SampleRecord(s).toRecord();
    EXPECT_EQ(r.typeName, QStringLiteral("TypSample17"));
    const char* names[] = {"BV",  "BI",  "Vi0", "Vi1", "Vi2", "Vo0", "Vo1", "Vo2", "Io0",
                           "Io1", "Io2", "Fi0", "Fi1", "Fi2", "Fo0", "Fo1", "Fo2"};
    ASSERT_EQ(r.fields.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(r.fields[i].first, QLatin1String(names[i])) << i;
        EXPECT_EQ(r.fields[i].second.type(), VarType::I4) << names[i];
    }
    EXPECT_EQ(r.field(QStringLiteral("BV"))->toI4(), 1);
    EXPECT_EQ(r.field(QStringLiteral("Io1"))->toI4(), -7);
    EXPECT_EQ(r.field(QStringLiteral("Fo2"))->toI4(), 50);
}

}  // namespace
}  // namespace quorvel::comm

/*
 * Checks how DecodeFrame turns a 49-byte frame into TypFrame fields and how IsValidFrame,
 * RoundHalfEven and ScaleReading behave. Every test starts from the valid all-zero frame given by
 * MakeFrame and patches single bytes by index. Most of these tests are table-driven: each case
 * sets a few bytes, decodes the frame and reads one TypSample17 member through a
 * pointer-to-member, so one test body covers every scaled reading. Further tests cover fields
 * copied unscaled, bytes the decoder ignores, and frame validity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cstring>

#include "frame_builder.h"
#include "protocol/decode_frame.h"

namespace kestrin {
namespace {

using testing::MakeFrame;
using S = quorvel::TypSample17;

// One table row: byte overrides as (index, value) pairs laid over the base frame, the sample
// member to read, and its expected scaled value.
struct DecodeCase {
    const char* what;
    std::vector<std::pair<int, uint8_t>> bytes;
    int32_t S::*member;
    int32_t expected;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, ScalesTheReading)
{
    const DecodeCase& c = GetParam();
    // Override indices must lie in 0..48, because the frame is exactly 49 bytes and indexing is
    // unchecked.
    std::vector<uint8_t> buffer = MakeFrame();
    for (auto [i, v] : c.bytes)
        buffer[i] = v;
    TypFrame frame;
    DecodeFrame(buffer, frame);
    EXPECT_EQ(frame.Sample.*c.member, c.expected) << c.what;
}

// Readings are little-endian 16-bit counts: bytes {2: 0xD1, 3: 0x02} give 0x02D1 = 721, and 721/2
// = 360.5 rounds to 360. Bytes 0x4E20 give 20000, and 20000/400 = 50; the three Fi cases all patch
// bytes 32-33. For the largest count, 65535 × 350 = 22937250 fits in int32, and dividing by 1024
// gives 22399.66, which rounds to 22400.
INSTANTIATE_TEST_SUITE_P(
    Readings, DecodeTable,
    ::testing::Values(
        DecodeCase{"Vi0 raw 1024 x 350/1024", {{4, 0x00}, {5, 0x04}}, &S::Vi0, 350},
        DecodeCase{"BV 721/2 = 360.5 rounds to even", {{2, 0xD1}, {3, 0x02}}, &S::BV, 360},
        DecodeCase{"BV 723/2 = 361.5 rounds to even", {{2, 0xD3}, {3, 0x02}}, &S::BV, 362},
        DecodeCase{"Fi 20000/400", {{32, 0x20}, {33, 0x4E}}, &S::Fi0, 50},
        DecodeCase{"Fi 20200/400 = 50.5 rounds to even", {{32, 0xE8}, {33, 0x4E}}, &S::Fi1, 50},
        DecodeCase{"Fi 20600/400 = 51.5 rounds to even", {{32, 0x78}, {33, 0x50}}, &S::Fi2, 52},
        DecodeCase{"Vo0 raw 1024 x 250/1024", {{6, 0x00}, {7, 0x04}}, &S::Vo0, 250},
        DecodeCase{"Io0 raw 1024 x 160/1024", {{8, 0x00}, {9, 0x04}}, &S::Io0, 160},
        DecodeCase{"BI raw 1024 x 100/1024", {{12, 0x00}, {13, 0x04}}, &S::BI, 100},
        DecodeCase{"bytes 14-15 are input phase C", {{14, 0x00}, {15, 0x04}}, &S::Vi2, 350},
        DecodeCase{"bytes 16-17 are input phase B", {{16, 0x00}, {17, 0x04}}, &S::Vi1, 350},
        DecodeCase{"Vo1 at 18-19", {{18, 0x00}, {19, 0x04}}, &S::Vo1, 250},
        DecodeCase{"Vo2 at 20-21", {{20, 0x00}, {21, 0x04}}, &S::Vo2, 250},
        DecodeCase{"Io1 at 22-23", {{22, 0x00}, {23, 0x04}}, &S::Io1, 160},
        DecodeCase{"Io2 at 24-25", {{24, 0x00}, {25, 0x04}}, &S::Io2, 160},
        DecodeCase{"largest count: 65535 x 350 stays in 32 bits", {{4, 0xFF}, {5, 0xFF}},
                   &S::Vi0, 22400},
        DecodeCase{"output frequency is always 50", {}, &S::Fo2, 50}));

// Shows that bytes 14-15 fill only Vi2 and leave the other two input phases at zero.
TEST(DecodeFrame, InputPhasesComeFromTheirOwnBytes)
{
    TypFrame frame;
    DecodeFrame(MakeFrame({{14, 0x00}, {15, 0x04}}), frame);
    EXPECT_EQ(frame.Sample.Vi2, 350);
    EXPECT_EQ(frame.Sample.Vi0, 0);
    EXPECT_EQ(frame.Sample.Vi1, 0);
}

TEST(DecodeFrame, KeepsHeadIdentFlagsAndRatings)
{
    // Byte 1 is the ident, 45 is BattAh, 46 is UpsKva and 34..43 are Flag[0..9]; the head value
    // 0x3E comes from MakeFrame.
    std::vector<uint8_t> buffer = MakeFrame({{1, 0x07}, {45, 200}, {46, 0xFF}});
    for (int k = 0; k < 10; ++k)
        buffer[34 + k] = static_cast<uint8_t>(0xA0 + k);
    TypFrame frame;
    DecodeFrame(buffer, frame);
    EXPECT_EQ(frame.Head, 0x3E);
    EXPECT_EQ(frame.Ident, 0x07);
    EXPECT_EQ(frame.BattAh, 200);
    EXPECT_EQ(frame.UpsKva, 255);  // unsigned, not -1
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(frame.Flag[k], 0xA0 + k) << "Flag(" << k << ")";
}

// Sets bytes 10-11, 26-31, 44 and 47 to 0xFF; the whole Sample must still match byte for byte,
// compared with memcmp.
TEST(DecodeFrame, UnusedBytesChangeNothing)
{
    TypFrame plain, noisy;
    DecodeFrame(MakeFrame(), plain);
    DecodeFrame(MakeFrame({{10, 0xFF}, {11, 0xFF}, {26, 0xFF}, {27, 0xFF}, {28, 0xFF},
                           {29, 0xFF}, {30, 0xFF}, {31, 0xFF}, {44, 0xFF}, {47, 0xFF}}),
                noisy);
    EXPECT_EQ(0, std::memcmp(&plain.Sample, &noisy.Sample, sizeof plain.Sample));
    EXPECT_EQ(plain.BattAh, noisy.BattAh);
    EXPECT_EQ(plain.UpsKva, noisy.UpsKva);
}

// A valid frame has 49 bytes, 0x3E first and 0x0D last. A 0x0A tail, a '<' head, a 48-byte frame
// and an empty buffer each fail.
TEST(FrameValidation, NeedsLengthHeadAndTail)
{
    EXPECT_TRUE(IsValidFrame(MakeFrame()));
    EXPECT_FALSE(IsValidFrame(MakeFrame({{48, 0x0A}})));
    EXPECT_FALSE(IsValidFrame(MakeFrame({{0, '<'}})));
    std::vector<uint8_t> shortFrame = MakeFrame();
    shortFrame.erase(shortFrame.begin() + 1);
    EXPECT_FALSE(IsValidFrame(shortFrame));
    EXPECT_FALSE(IsValidFrame({}));
}

// Only exact halves go to the even neighbour, so 50.51 still becomes 51.
TEST(ScaleReading, RoundsHalvesToEven)
{
    EXPECT_EQ(RoundHalfEven(360.5), 360);
    EXPECT_EQ(RoundHalfEven(361.5), 362);
    EXPECT_EQ(RoundHalfEven(50.5), 50);
    EXPECT_EQ(RoundHalfEven(50.51), 51);
    // 36 x 1024 / 2048 = 18: the link control's halved load scaling on the same machinery.
    EXPECT_EQ(ScaleReading(1024, 36, 2048), 18);
    // Figures a NUT server may send stop at the limits instead of being undefined.
    EXPECT_EQ(RoundHalfEven(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RoundHalfEven(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
}

}  // namespace
}  // namespace kestrin

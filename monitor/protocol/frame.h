#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <quorvel/records.h>

namespace kestrin {

constexpr int kFrameLength = 49;
constexpr uint8_t kFrameHead = 0x3E;  // '>'
constexpr uint8_t kFrameTail = 0x0D;  // carriage return
constexpr int kFlagCount = 10;
constexpr int kFirstFlagByte = 34;
constexpr int kBattAhByte = 45;
constexpr int kUpsKvaByte = 46;

// Each read of the port replaces it whole.
using FrameBuffer = std::vector<uint8_t>;

// Readings a source may lack, one bit each in TypFrame::Present. A serial frame carries them
// all; a NUT server only what its driver knows, and a reading it lacks must show as absent,
// never as a number nobody measured.
enum class ReadingId : uint8_t {
    BV, BI, Vi0, Vi1, Vi2, Vo0, Vo1, Vo2, Io0, Io1, Io2, Fi0, Fi1, Fi2, Fo0, Fo1, Fo2,
    BattAh,
    UpsKva,
    // The window's rated-voltage and temperature boxes: fixed figures of the serial UPS.
    FixedFigures,
    // Battery charge in percent as the UPS reports it; without it the charge is worked out
    // from the battery voltage.
    BattCharge,
    Count
};

constexpr uint32_t ReadingBit(ReadingId id) { return 1u << static_cast<unsigned>(id); }
// Everything the serial frame carries.
constexpr uint32_t kFrameReadings =
    (1u << static_cast<unsigned>(ReadingId::BattCharge)) - 1;

struct TypFrame {
    uint8_t Head = 0;
    uint8_t Ident = 0;
    quorvel::TypSample17 Sample;
    int32_t BattAh = 0;
    int32_t UpsKva = 0;
    std::array<uint8_t, kFlagCount> Flag{};
    int32_t BattCharge = 0;
    uint32_t Present = kFrameReadings;

    bool Has(ReadingId id) const { return (Present & ReadingBit(id)) != 0; }
    void SetPresent(ReadingId id, bool present)
    {
        Present = present ? Present | ReadingBit(id) : Present & ~ReadingBit(id);
    }
};

// The reading a member of the sample holds.
ReadingId SampleReading(int32_t quorvel::TypSample17::*member);
int32_t quorvel::TypSample17::*SampleMember(ReadingId id);  // nullptr beyond the sample

// Exactly 49 bytes, head '>' and tail carriage return.
bool IsValidFrame(std::span<const uint8_t> buffer);

// Little-endian unsigned count at bytes lowIndex, lowIndex + 1.
uint16_t ReadRaw16(std::span<const uint8_t> frame, int lowIndex);

int32_t RoundHalfEven(double value);

// 32-bit product, division in double precision, halves to even.
int32_t ScaleReading(uint16_t raw, int32_t factor, int32_t divisor);

}  // namespace kestrin

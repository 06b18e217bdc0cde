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

struct TypFrame {
    uint8_t Head = 0;
    uint8_t Ident = 0;
    quorvel::TypSample17 Sample;
    int32_t BattAh = 0;
    int32_t UpsKva = 0;
    std::array<uint8_t, kFlagCount> Flag{};
};

// Exactly 49 bytes, head '>' and tail carriage return.
bool IsValidFrame(std::span<const uint8_t> buffer);

// Little-endian unsigned count at bytes lowIndex, lowIndex + 1.
uint16_t ReadRaw16(std::span<const uint8_t> frame, int lowIndex);

int32_t RoundHalfEven(double value);

// 32-bit product, division in double precision, halves to even.
int32_t ScaleReading(uint16_t raw, int32_t factor, int32_t divisor);

}  // namespace kestrin

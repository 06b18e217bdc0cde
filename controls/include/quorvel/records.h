#pragma once
// Plain records that cross between the control library and its hosts. Their layout is
// part of the binary interface: keep member order and widths as they are.
#include <cstdint>

namespace quorvel {

// Booleans travel as 16-bit integers, true being -1.
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
constexpr int16_t ToBool16(bool value) { return value ? kTrue : kFalse; }
constexpr bool FromBool16(int16_t value) { return value != kFalse; }

struct TypSample17 {
    int32_t BV = 0;   // battery voltage
    int32_t BI = 0;   // battery charging reading
    int32_t Vi0 = 0;  // input voltage, phases A, B, C
    int32_t Vi1 = 0;
    int32_t Vi2 = 0;
    int32_t Vo0 = 0;  // output voltage, phases A, B, C
    int32_t Vo1 = 0;
    int32_t Vo2 = 0;
    int32_t Io0 = 0;  // output load, phases A, B, C
    int32_t Io1 = 0;
    int32_t Io2 = 0;
    int32_t Fi0 = 0;  // input frequency, phases A, B, C
    int32_t Fi1 = 0;
    int32_t Fi2 = 0;
    int32_t Fo0 = 0;  // output frequency, phases A, B, C
    int32_t Fo1 = 0;
    int32_t Fo2 = 0;
};

struct TypIn {
    uint8_t Head = 0;
    uint8_t Ident = 0;
    TypSample17 Sample17;
    float Fin = 0.0f;
    uint8_t Flag10[10] = {};
    uint8_t BattCount = 0;
    uint8_t Check = 0;
    uint8_t Tail = 0;
};

struct TypFlag {
    int16_t CommOk = kFalse;
    int16_t OutOk = kFalse;
    int16_t InputOk = kFalse;
    int16_t TempOk = kFalse;
    int16_t BattOk = kFalse;
    int16_t IsCharge = kFalse;
    int16_t LoadOk = kFalse;
    int16_t IsInv = kFalse;
};

}  // namespace quorvel

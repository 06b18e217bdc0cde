#pragma once
// The simulated UPS's state in engineering units, and the frame it answers with.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace upssim {

struct UpsState {
    double BV = 380;  // volts
    double BI = 95;   // charge rate, percent
    std::array<double, 3> Vi{220, 221, 219};
    std::array<double, 3> Vo{220, 220, 220};
    std::array<double, 3> Io{35, 32, 30};  // load, percent
    double Fi = 50.0;
    uint8_t Ident = 0x01;
    uint8_t BattAh = 100;
    uint8_t UpsKva = 10;
    std::array<uint8_t, 10> Flags{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // frame bytes 34..43
};

constexpr int kFlagByteBase = 34;

// A 49-byte status frame carrying every reading, the status bytes and the ratings.
std::vector<uint8_t> BuildFrame(const UpsState& state);

// Sets one reading by its frame name (BV, BI, Vi0..Vi2, Vo0..Vo2, Io0..Io2, Fi, BattAh,
// UpsKva, Ident). False when the name is unknown or the value does not fit.
bool SetReading(UpsState& state, std::string_view name, double value);
std::string_view ReadingNames();

void SetFlagBit(UpsState& state, int frameByte, int bit, bool on);
bool FlagBit(const UpsState& state, int frameByte, int bit);

}  // namespace upssim

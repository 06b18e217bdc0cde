/*
 * Turns a UpsState in engineering units into the 49-byte status frame, and provides setters by
 * reading name and by flag bit. Readings go out as little-endian 16-bit counts at fixed offsets.
 * The status bytes are copied unchanged into frame bytes 34 to 43.
 */
#include "ups_state.h"

#include <cmath>
#include <string>

namespace upssim {

namespace {

// Inverse of the monitor's scaling: count = value * divisor / factor, clamped to 16 bits.
uint16_t ToRaw(double value, double factor, double divisor)
{
    // For example Vi 230 with factor 350 and divisor 1024 gives 672.9, sent as 673; BV 361 with
    // factor 1 and divisor 2 gives 722; Fi 50 gives 20000.
    const double raw = std::nearbyint(value * divisor / factor);
    if (raw <= 0)
        return 0;
    if (raw >= 65535)
        return 65535;
    return static_cast<uint16_t>(raw);
}

void Put16(std::vector<uint8_t>& frame, int low, uint16_t raw)
{
    // Low byte first.
    frame[low] = static_cast<uint8_t>(raw & 0xFF);
    frame[low + 1] = static_cast<uint8_t>(raw >> 8);
}

}  // namespace

std::vector<uint8_t> BuildFrame(const UpsState& s)
{
    // The frame starts all zero, so bytes not set below (10-11, 26-31, 44 and 47) are sent as
    // zero; byte 0 is the 0x3E head and byte 48 the 0x0D tail.
    std::vector<uint8_t> f(49, 0);
    f[0] = 0x3E;
    f[1] = s.Ident;
    Put16(f, 2, ToRaw(s.BV, 1, 2));
    Put16(f, 4, ToRaw(s.Vi[0], 350, 1024));
    Put16(f, 6, ToRaw(s.Vo[0], 250, 1024));
    Put16(f, 8, ToRaw(s.Io[0], 160, 1024));
    Put16(f, 12, ToRaw(s.BI, 100, 1024));
    Put16(f, 14, ToRaw(s.Vi[2], 350, 1024));  // phase C before phase B on the wire
    Put16(f, 16, ToRaw(s.Vi[1], 350, 1024));
    Put16(f, 18, ToRaw(s.Vo[1], 250, 1024));
    Put16(f, 20, ToRaw(s.Vo[2], 250, 1024));
    Put16(f, 22, ToRaw(s.Io[1], 160, 1024));
    Put16(f, 24, ToRaw(s.Io[2], 160, 1024));
    Put16(f, 32, ToRaw(s.Fi, 1, 400));
    for (size_t k = 0; k < s.Flags.size(); ++k)
        f[kFlagByteBase + k] = s.Flags[k];
    f[45] = s.BattAh;
    f[46] = s.UpsKva;
    f[48] = 0x0D;
    return f;
}

std::string_view ReadingNames()
{
    return "BV, BI, Vi0, Vi1, Vi2, Vo0, Vo1, Vo2, Io0, Io1, Io2, Fi, BattAh, UpsKva, Ident";
}

bool SetReading(UpsState& s, std::string_view name, double value)
{
    // Negative and non-finite values are refused before the name is looked up, so the state stays
    // unchanged.
    if (!std::isfinite(value) || value < 0)
        return false;
    struct Row {
        const char* name;
        double* target;
    };
    const Row rows[] = {{"BV", &s.BV},     {"BI", &s.BI},     {"Vi0", &s.Vi[0]}, {"Vi1", &s.Vi[1]},
                        {"Vi2", &s.Vi[2]}, {"Vo0", &s.Vo[0]}, {"Vo1", &s.Vo[1]}, {"Vo2", &s.Vo[2]},
                        {"Io0", &s.Io[0]}, {"Io1", &s.Io[1]}, {"Io2", &s.Io[2]}, {"Fi", &s.Fi}};
    for (const Row& row : rows) {
        if (name == row.name) {
            *row.target = value;
            return true;
        }
    }
    const struct {
        const char* name;
        uint8_t* target;
    } bytes[] = {{"BattAh", &s.BattAh}, {"UpsKva", &s.UpsKva}, {"Ident", &s.Ident}};
    for (const auto& row : bytes) {
        if (name == row.name) {
            // Byte readings must be whole numbers up to 255; 300 or 65.5 return false and leave
            // the field as it was.
            if (value > 255 || value != std::floor(value))
                return false;
            *row.target = static_cast<uint8_t>(value);
            return true;
        }
    }
    return false;
}

void SetFlagBit(UpsState& s, int frameByte, int bit, bool on)
{
    // Requires frameByte in 34..43 and bit in 0..7. For example byte 37, bit 2 is Flags[3] with
    // mask 0x04.
    uint8_t& b = s.Flags[frameByte - kFlagByteBase];
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    b = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

bool FlagBit(const UpsState& s, int frameByte, int bit)
{
    return (s.Flags[frameByte - kFlagByteBase] >> bit) & 1u;
}

}  // namespace upssim

#pragma once
// Test frames: a valid all-zero frame with head and tail, then bytes set by index.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kestrin::testing {

inline std::vector<uint8_t> MakeFrame(std::initializer_list<std::pair<int, uint8_t>> bytes = {})
{
    std::vector<uint8_t> f(49, 0);
    f[0] = 0x3E;
    f[48] = 0x0D;
    for (auto [index, value] : bytes)
        f[index] = value;
    return f;
}

}  // namespace kestrin::testing

#include "needle_math.h"

#include <benchmark/benchmark.h>

namespace {

using quorvel::gauge::NeedlePoint;
using quorvel::gauge::ValueToAngle;
using quorvel::gauge::Zones;

// The arithmetic of one needle update: the angle, then both tips, for a sweep of readings
// across all three zones and off the scale.
void BM_NeedleArithmetic(benchmark::State& state)
{
    const Zones zones{.min = 0, .alarmLow = 160, .alarmHigh = 260, .max = 300, .ang1 = 16.25f, .ang2 = 16.25f};
    float value = -5;
    for (auto _ : state) {
        const float angle = ValueToAngle(value, zones);
        benchmark::DoNotOptimize(NeedlePoint(angle, 1100, 990, 1095));
        benchmark::DoNotOptimize(NeedlePoint(angle, 880, 990, 1095));
        value = value >= 305 ? -5 : value + 0.75f;
    }
}
BENCHMARK(BM_NeedleArithmetic);

}  // namespace

BENCHMARK_MAIN();

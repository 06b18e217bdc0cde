// The work one valid reply costs the link control once its bytes are in: check, decode, flags,
// and the record a host reads through Data.
#include "comm_decode.h"
#include "sample_record.h"

#include <protocol/frame.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uint8_t> SampleFrame()
{
    std::vector<uint8_t> f(49);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i * 37 + 11);
    f.front() = 0x3E;
    f.back() = 0x0D;
    return f;
}

void BM_ValidateDecodeAndDerive(benchmark::State& state)
{
    const auto frame = SampleFrame();
    quorvel::TypIn in;
    quorvel::TypFlag flags;
    for (auto _ : state) {
        if (kestrin::IsValidFrame(frame)) {
            quorvel::comm::DecodeInput(frame, in);
            quorvel::comm::DeriveFlags(in, flags);
        }
        benchmark::DoNotOptimize(in);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ValidateDecodeAndDerive);

void BM_DataRecord(benchmark::State& state)
{
    quorvel::TypIn in;
    quorvel::comm::DecodeInput(SampleFrame(), in);
    for (auto _ : state) {
        quorvel::Variant v = quorvel::comm::SampleRecord(in.Sample17);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_DataRecord);

}  // namespace

BENCHMARK_MAIN();

// What one scrape's text costs the HTTP face, for one UPS and for a process watching many.
#include <benchmark/benchmark.h>

#include "http/metrics_text.h"

namespace {

// count identical healthy UPS records that differ only in the numbered identity fields, as const
// shared pointers for RenderMetrics.
std::vector<std::shared_ptr<const kestrin::UpsReadings>> Fleet(int count)
{
    std::vector<std::shared_ptr<const kestrin::UpsReadings>> ups;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<kestrin::UpsReadings>();
        r->commOk = r->inputOk = r->outOk = r->battOk = r->loadOk = r->tempOk = true;
        r->identity = {"ups" + std::to_string(i), "Acme", "TP-30", "SN" + std::to_string(i), "Room 2"};
        r->Vi = {220, 221, 219};
        r->Vo = {220, 220, 220};
        r->Io = {35, 32, 30};
        r->BV = 380;
        ups.push_back(std::move(r));
    }
    return ups;
}

void BM_RenderMetrics(benchmark::State& state)
{
    const auto ups = Fleet(static_cast<int>(state.range(0)));
    // range(1) picks the format: 1 for OpenMetrics, 0 for Prometheus.
    const auto format = state.range(1) ? kestrin::http::MetricsFormat::OpenMetrics : kestrin::http::MetricsFormat::Prometheus;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = kestrin::http::RenderMetrics(ups, format);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
// Four runs: 1 or 50 UPS, each in both formats; bytes reports the size of the text produced.
BENCHMARK(BM_RenderMetrics)->ArgsProduct({{1, 50}, {0, 1}})->ArgNames({"ups", "openmetrics"});

void BM_MetricsFormatFor(benchmark::State& state)
{
    // Times the Accept-header negotiation alone, on a header listing several types with different
    // q-values.
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrin::http::MetricsFormatFor(
            "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
            "text/plain;version=0.0.4;q=0.5,*/*;q=0.1"));
}
BENCHMARK(BM_MetricsFormatFor);

}  // namespace

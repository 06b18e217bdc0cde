// Cost of one status frame through the receive path: validation, decoding and status
// evaluation, and of one display refresh with the log update.
#include <benchmark/benchmark.h>

#include "core/monitor_core.h"
#include "serial/serial_port.h"
#include "sources/serial/serial_source.h"

namespace {

using namespace kestrin;

// Serves the same frame at every receive event, as a UPS answering each poll would.
class ReplayLink : public CommLink {
public:
    explicit ReplayLink(FrameBuffer frame) : frame_(std::move(frame)) {}
    std::string Device() const override { return "bench"; }
    bool PortOpen() const override { return true; }
    bool Open(std::string&) override { return true; }
    bool Output(uint8_t) override { return true; }
    int InBufferCount() const override { return static_cast<int>(frame_.size()); }
    void DiscardInput() override {}
    FrameBuffer Input() override { return frame_; }

private:
    FrameBuffer frame_;
};

FrameBuffer HealthyFrame()
{
    FrameBuffer f(49, 0);
    f[0] = 0x3E;
    f[48] = 0x0D;
    for (int i = 2; i < 34; ++i)
        f[i] = static_cast<uint8_t>(i * 7);
    f[34] = 0x01;
    f[45] = 100;
    f[46] = 10;
    return f;
}

LocalTime Fixed() { return {}; }

void BM_ReceiveDecodeEvaluate(benchmark::State& state)
{
    ReplayLink link(HealthyFrame());
    SerialSource source(link);
    MonitorCore core(source, Fixed);
    core.Start();
    for (auto _ : state) {
        source.OnComm(ComEvReceive);
        benchmark::DoNotOptimize(core.Frame().Sample.Vi0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveDecodeEvaluate);

void BM_RefreshAndUpdateLog(benchmark::State& state)
{
    ReplayLink link(HealthyFrame());
    SerialSource source(link);
    MonitorCore core(source, Fixed);
    core.Start();
    source.OnComm(ComEvReceive);
    for (auto _ : state) {
        core.Refresh();
        benchmark::DoNotOptimize(core.Displays().texts.data());
    }
}
BENCHMARK(BM_RefreshAndUpdateLog);

}  // namespace

BENCHMARK_MAIN();

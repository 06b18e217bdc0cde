// Cost of one event-log line once 100 000 have been written: in the core's log, which keeps
// the newest lines only, and in the window's log box, which does the same with its blocks.
#include <benchmark/benchmark.h>

#include "commands/operator_panel.h"
#include "sources/serial/serial_source.h"
#include "core/event_log.h"
#include "core/monitor_core.h"
#include "window/form1.h"
#include "window/readout_host.h"

namespace {

using namespace kestrin;

// The number of lines written before timing starts, to show whether an append costs more once the
// logs are full.
constexpr int kWritten = 100000;

// A fixed time gives every line the same stamp, so formatting costs the same each time.
LocalTime Fixed() { return {2026, 12, 12, 23, 30, 0}; }

void BM_CoreLogAppendAfter100k(benchmark::State& state)
{
    EventLog log(Fixed);
    for (int i = 0; i < kWritten; ++i)
        log.AppendLog(i & 1 ? "  通讯正常" : "  通讯异常");
    // odd carries on the alternation of the fill, so timed lines keep changing between the two
    // messages.
    bool odd = false;
    for (auto _ : state) {
        log.AppendLog((odd = !odd) ? "  通讯正常" : "  通讯异常");
        benchmark::DoNotOptimize(log.Lines().back().data());
    }
    // kept reports how many lines the log still holds after 100,000 and more were appended.
    state.counters["kept"] = static_cast<double>(log.Lines().size());
}
BENCHMARK(BM_CoreLogAppendAfter100k);

// A link with nothing ever waiting and empty input, so no frame reaches the core while the window
// is measured.
class IdleLink final : public CommLink {
public:
    std::string Device() const override { return "bench"; }
    bool PortOpen() const override { return true; }
    bool Open(std::string&) override { return true; }
    bool Output(uint8_t) override { return true; }
    int InBufferCount() const override { return 0; }
    void DiscardInput() override {}
    FrameBuffer Input() override { return {}; }
};

// No readouts are needed for the log box, so none are loaded.
class NoReadouts final : public ReadoutHost {
public:
    QString Create(const std::map<QString, QWidget*>&) override { return {}; }
    bool Has(const QString&) const override { return false; }
    bool SetValue(const QString&, float, QString*) override { return true; }
    std::optional<float> Value(const QString&) const override { return std::nullopt; }
};

void BM_WindowLogAppendAfter100k(benchmark::State& state)
{
    IdleLink link;
    SerialSource source(link);
    MonitorCore core(source, Fixed);
    SystemWallClock clock;
    OperatorPanel panel(clock, {[] {}, [] {}, [] {}});
    // No readouts are loaded, so the form's cost here is its log box alone.
    Form1 form(core, panel, std::make_unique<NoReadouts>(), WindowOptions{});
    // Shown, so the log box is laid out and updated as on screen.
    form.show();
    // Both lines are formatted once, outside the loop, so only the append is timed.
    const QString normal = QString::fromStdString(FormatLogLine(Fixed(), "  通讯正常"));
    const QString failed = QString::fromStdString(FormatLogLine(Fixed(), "  通讯异常"));
    for (int i = 0; i < kWritten; ++i)
        form.AppendLogLine(i & 1 ? normal : failed);
    bool odd = false;
    for (auto _ : state)
        form.AppendLogLine((odd = !odd) ? normal : failed);
}
BENCHMARK(BM_WindowLogAppendAfter100k)->Unit(benchmark::kMicrosecond);

}  // namespace

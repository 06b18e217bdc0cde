// Cost of one Timer2 tick on the window: the core's refresh (displays, log, diagram) and the
// window copying it onto its widgets, with and without painting the window.
#include "commands/operator_panel.h"
#include "core/monitor_core.h"
#include "sources/serial/serial_source.h"
#include "window/asset_paths.h"
#include "window/form1.h"
#include "window/readout_host.h"
#include "window/song_fonts.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

using namespace kestrin;

// Hands the core alternating frames, so every refresh changes every reading and the input and
// battery state (and with them the log and the diagram).
class AlternatingLink final : public CommLink {
public:
    std::string Device() const override { return "bench"; }
    bool PortOpen() const override { return true; }
    bool Open(std::string&) override { return true; }
    bool Output(uint8_t) override { return true; }
    int InBufferCount() const override { return 49; }
    void DiscardInput() override {}
    FrameBuffer Input() override
    {
        FrameBuffer f(49, 0);
        f[0] = 0x3E;
        f[48] = 0x0D;
        const bool odd = (++n_ & 1) != 0;
        for (int i = 2; i < 26; i += 2) {
            f[i] = static_cast<uint8_t>(odd ? 0x10 : 0x90);
            f[i + 1] = 0x02;
        }
        f[32] = 0x20;
        f[33] = 0x4E;
        f[34] = odd ? 0x01 : 0x00;
        f[36] = odd ? 0x00 : 0x40;
        f[45] = 100;
        f[46] = 30;
        return f;
    }

private:
    int n_ = 0;
};

struct Window {
    // The Song faces must be known before the form builds its captions.
    struct SongFaces {
        SongFaces() { InstallSongSubstitutions(); }
    } songFaces;
    AlternatingLink link;
    SerialSource source{link};
    MonitorCore core{source, SystemLocalTime};
    SystemWallClock clock;
    OperatorPanel panel{clock, {[] {}, [] {}, [] {}}};
    Form1 form;

    explicit Window(const QString& library)
        : form(core, panel, MakeLibraryReadouts(library),
               WindowOptions{qEnvironmentVariable("KESTRIN_PICTURES", DefaultPicturesDir()), false})
    {
        core.setListener(form.Listener());
        core.Start();
        form.show();
    }

    void Tick()
    {
        source.OnComm(2);
        core.Refresh();
    }
};

QString Library()
{
    return qEnvironmentVariable("KESTRIN_LIBRARY",
                                QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/../../controls/library/libquorvel.so"));
}

void BM_RefreshWidgets(benchmark::State& state)
{
    Window w(Library());
    if (!w.form.Notice().isEmpty())
        state.SkipWithError(w.form.Notice().toStdString().c_str());
    for (auto _ : state)
        w.Tick();
}
BENCHMARK(BM_RefreshWidgets)->Unit(benchmark::kMicrosecond);

// The refresh as the operator sees it: widgets updated, then the whole window painted.
void BM_RefreshAndPaint(benchmark::State& state)
{
    Window w(Library());
    if (!w.form.Notice().isEmpty())
        state.SkipWithError(w.form.Notice().toStdString().c_str());
    for (auto _ : state) {
        w.Tick();
        benchmark::DoNotOptimize(w.form.grab());
    }
}
BENCHMARK(BM_RefreshAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

/*
 * Times a property put on the numeric readout controls. Each benchmark builds a control through
 * the class table and registry on a test site, starts it and initialises it as new, then puts a
 * float by dispatch id each iteration, alternating between two values; the change notices the site
 * collects are cleared after each put.
 */
#include <frame/class_table.h>
#include <frame/control.h>
#include <frame/registry.h>
#include <test_host.h>

#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>

namespace {

using namespace quorvel;

IControl *CreateReadout(const char *progId, IHostSite *site) {
    const frame::ClassRow *row = frame::FindClassByName(QString::fromLatin1(progId));
    const frame::Registration *reg = row ? frame::FindRegistration(QLatin1String(row->name)) : nullptr;
    if (!reg) {
        std::fprintf(stderr, "%s is not linked in\n", progId);
        // A control that is missing or fails to start ends the whole process, not just one
        // benchmark.
        std::exit(1);
    }
    frame::Control *control = reg->factory(*row, site);
    ErrorInfo error;
    // InitNew gives the control its default properties, where the gauge benchmark loads an empty
    // store instead.
    if (!control->Start(&error) || !control->InitNew(&error)) {
        std::fprintf(stderr, "%s: error %d\n", progId, error.number);
        std::exit(1);
    }
    return control;
}

// Alternating values change every cell, as a live reading does; a repeated value changes none.
void PutValue(benchmark::State &state, const char *progId, DispId id, float a, float b) {
    testhost::TestSite site;
    IControl *control = CreateReadout(progId, &site);
    ErrorInfo error;
    bool flip = false;
    for (auto _ : state) {
        Variant v = Variant::R4(flip ? a : b);
        flip = !flip;
        if (!control->Invoke(id, InvokeKind::PropertyPut, &v, 1, nullptr, &error)) {
            state.SkipWithError("put failed");
            break;
        }
        // Without this the site's list of change notices would grow with every put.
        site.Changes().clear();
    }
    control->Release();
}

void BM_CtlLCD_Changing(benchmark::State &s) { PutValue(s, "Lumiq.CtlLCD", 0x68030000, 123.4f, 987.6f); }
// Both values are equal, so every put after the first writes what the readout already shows.
void BM_CtlLCD_Same(benchmark::State &s) { PutValue(s, "Lumiq.CtlLCD", 0x68030000, 230.1f, 230.1f); }
void BM_CtlLCD2_Changing(benchmark::State &s) { PutValue(s, "Lumiq.CtlLCD2_", 0x68030000, 12.34f, 98.76f); }
void BM_CtlPercent_Changing(benchmark::State &s) { PutValue(s, "Lumiq.CtlPercent", 0x68030001, 12.34f, 876.5f); }
BENCHMARK(BM_CtlLCD_Changing);
BENCHMARK(BM_CtlLCD_Same);
BENCHMARK(BM_CtlLCD2_Changing);
BENCHMARK(BM_CtlPercent_Changing);

}  // namespace

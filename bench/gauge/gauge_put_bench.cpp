#include <frame/class_table.h>
#include <frame/control.h>
#include <frame/registry.h>
#include <quorvel/property_store.h>
#include <test_host.h>

#include <benchmark/benchmark.h>


namespace {

using namespace quorvel;

// What a host pays for one new reading: a put of Value by dispatch id, which announces the
// change and moves both needle lines on the surface.
void BM_GaugeValuePut(benchmark::State& state)
{
    testhost::TestSite site;
    const frame::ClassRow* row = frame::FindClassByName(QStringLiteral("CtlAngular2_"));
    const frame::Registration* reg = row ? frame::FindRegistration(QLatin1String(row->name)) : nullptr;
    if (!reg) {
        state.SkipWithError("CtlAngular2_ is not linked in");
        return;
    }
    frame::Control* control = reg->factory(*row, &site);
    ErrorInfo error;
    PropertyStore empty;
    if (!control->Start(&error) || !control->Load(empty, &error)) {
        state.SkipWithError("the gauge could not be created");
        control->Release();
        return;
    }
    constexpr DispId kValueId = 0x68030009;
    float value = -5;
    for (auto _ : state) {
        Variant arg = Variant::R4(value);
        if (!control->Invoke(kValueId, InvokeKind::PropertyPut, &arg, 1, nullptr, &error)) {
            state.SkipWithError("the put failed");
            break;
        }
        value = value >= 305 ? -5 : value + 0.75f;
        // The host would see the announcements; keep them from piling up over millions of puts.
        site.Changes().clear();
    }
    control->Release();
}
BENCHMARK(BM_GaugeValuePut);

}  // namespace

// What the subagent spends of its own on a walk: remaking the answers from a new snapshot, and
// one GETNEXT's search. The AgentX traffic itself is measured against the real snmpd by
// scripts/snmp_walk_cost.sh.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "ups_mib_table.h"

namespace {

using namespace kestrin;
using namespace kestrin::snmp;

UpsReadings Readings()
{
    UpsReadings r;
    r.commOk = r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    r.BV = 380;
    r.Vi = {221, 222, 223};
    r.identity = {"ups", "Maker", "Model", "SN", "Room", "1.0"};
    return r;
}

void MakeView(benchmark::State& state)
{
    const UpsReadings r = Readings();
    const std::vector<AlarmRow> alarms{{1, 2, 100}, {2, 3, 200}};
    for (auto _ : state)
        benchmark::DoNotOptimize(MibBindings({r, alarms, 12, "Kestrin"}));
}
BENCHMARK(MakeView);

void WalkTheView(benchmark::State& state)
{
    const UpsReadings r = Readings();
    const std::vector<AlarmRow> alarms;
    const auto view = MibBindings({r, alarms, 0, "Kestrin"});
    for (auto _ : state) {
        Oid at = UpsMibOid();
        for (;;) {
            auto it = std::upper_bound(view.begin(), view.end(), at,
                                       [](const Oid& o, const MibBinding& b) { return OidLess(o, b.oid); });
            if (it == view.end())
                break;
            at = it->oid;
        }
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(WalkTheView);

}  // namespace

BENCHMARK_MAIN();

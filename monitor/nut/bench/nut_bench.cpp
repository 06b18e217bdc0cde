// What one client line costs the event loop, and what one password check costs its worker.
#include <benchmark/benchmark.h>

#include "nut_line.h"
#include "nut_session.h"
#include "nut_users.h"

namespace {

using namespace kestrin::nut;

// Readings with every ok flag set, so lines take the normal path; requests are ignored.
class BenchUps : public UpsAccess {
 public:
  BenchUps() {
    r.commOk = r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    r.BV = 380;
    r.Vi = {220, 221, 219};
    r.Vo = {220, 220, 220};
    r.Io = {35, 32, 30};
    r.Fi = r.Fo = {50, 50, 50};
  }
  UpsReadings Readings() const override { return r; }
  void Request(UpsRequest) override {}
  UpsReadings r;
};

void SplitLine(benchmark::State& state) {
  // A quoted value with escaped quotes inside, so unescaping is part of the measured cost.
  for (auto _ : state) benchmark::DoNotOptimize(SplitNutLine("SET VAR ups ups.id \"a \\\"quoted\\\" value\""));
}
BENCHMARK(SplitLine);

void HandleLine(benchmark::State& state, const char* line) {
  BenchUps ups;
  NutSharedState shared;
  // The session is built once, so each iteration times only the handling of the line.
  NutSession session({}, ups, nullptr, shared, "127.0.0.1", true);
  for (auto _ : state) benchmark::DoNotOptimize(session.HandleLine(line));
}
BENCHMARK_CAPTURE(HandleLine, get_var, "GET VAR ups ups.status");
BENCHMARK_CAPTURE(HandleLine, list_var, "LIST VAR ups");
// Control bytes and an unterminated quote.
BENCHMARK_CAPTURE(HandleLine, garbage, "\x01\x02 GET \"open");

void CheckPassword(benchmark::State& state) {
  // The hash is made once outside the loop, so only verification is timed; results are shown in
  // milliseconds.
  const QString hash = HashNutPassword("benchmark-password");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyNutPassword("benchmark-password", hash));
}
BENCHMARK(CheckPassword)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

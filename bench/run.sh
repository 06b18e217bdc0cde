#!/usr/bin/env bash
# Speed and footprint figures: builds a release tree, runs every Google Benchmark, then runs
# the monitor against the simulator for a while, headless and with its window offscreen, and
# reports the CPU seconds and peak resident memory of each.
#   bench/run.sh                      # all of it, 60 s per monitor run
#   RUN_SECONDS=10 bench/run.sh       # shorter monitor runs
#   POLL_MS=500 bench/run.sh          # a faster poll than the UPS's 2 s (409 ms at the least)
#   ONLY=benchmarks bench/run.sh      # or ONLY=footprint, or ONLY=side-by-side
#   SIDE_BY_SIDE=no bench/run.sh      # leave out the run beside Debian's NUT
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
seconds=${RUN_SECONDS:-60}
poll=${POLL_MS:-2000}
only=${ONLY:-}
jobs=$(nproc)

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# An existing tree keeps its build type; a new one is built for speed.
if [[ -f $build/CMakeCache.txt ]]; then
  cmake -S "$here" -B "$build" -DKESTRIN_BENCH=ON >/dev/null
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$jobs" --target bench/all kestrin kestrin-window ups-sim quorvel >/dev/null

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

if [[ $only == side-by-side ]]; then
  BUILD_DIR=$build "$here/bench/side_by_side.sh"
  exit
fi

if [[ $only != footprint ]]; then
echo "== benchmarks"
find "$build" -type f -executable \( -name 'bench_*' -o -name '*_bench' \) -not -path '*/CMakeFiles/*' | sort | while read -r exe; do
  echo "-- ${exe#"$build"/}"
  "$exe" --benchmark_min_time=0.5 2>/dev/null | grep -E '^(BM_|-|Benchmark)' || echo "   (failed)"
done
fi
[[ $only == benchmarks ]] && exit 0

sims=()
trap 'for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# measure <label> <kestrin arguments...>: one monitor run against its own simulator.
measure() {
  local label=$1
  shift
  local out
  out=$(mktemp)
  "$build/tools/simulator/ups-sim" >"$out" &
  sims+=($!)
  local device=""
  for _ in $(seq 50); do
    device=$(head -1 "$out")
    [[ -n $device ]] && break
    sleep 0.1
  done
  if [[ -z $device ]]; then
    echo "$label: the simulator gave no device"
    return
  fi
  local stats
  stats=$(mktemp)
  /usr/bin/time -f '%U %S %M' -o "$stats" \
    timeout -s INT "$seconds" "$build/monitor/kestrin" --port "$device" --poll-ms "$poll" \
    --refresh-ms "$poll" "$@" >/dev/null 2>&1 || true
  kill "${sims[-1]}" 2>/dev/null || true
  awk -v label="$label" -v seconds="$seconds" -v poll="$poll" 'END {
    printf "%-30s %6.2f CPU s (user %.2f, system %.2f), peak RSS %6.1f MiB over %d s, poll %d ms\n",
      label, $1 + $2, $1, $2, $3 / 1024, seconds, poll }' "$stats"
  rm -f "$out" "$stats"
}

echo "== footprint"
measure "kestrin --headless" --headless
measure "kestrin window (offscreen)"

if [[ ${SIDE_BY_SIDE:-yes} != no ]]; then
  echo "== beside Debian's NUT"
  BUILD_DIR=$build "$here/bench/side_by_side.sh" || echo "(the run beside NUT did not complete)"
fi

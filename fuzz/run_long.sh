#!/usr/bin/env bash
# One long run of each fuzzer, for the figures in bench/README.md: RUNS inputs each (ten
# million), or until SECONDS_CAP, from the seed corpus plus what earlier long runs found.
# Needs a tree configured with -DKESTRIN_FUZZ=ON and clang (scripts/test.sh makes build-asan).
#   BUILD_DIR=build-asan fuzz/run_long.sh [name...]     # default: every *_fuzz in the tree
#   OUT_DIR=/tmp/fuzz-long TIMEOUT=60 ...               # where corpora and logs go; a hang's limit
# Crashes land in $BUILD_DIR/fuzz-long/<name>-crash-*; turn each into a seed of its corpus.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-asan}
runs=${RUNS:-10000000}
cap=${SECONDS_CAP:-7200}
out=${OUT_DIR:-$build/fuzz-long}
# A run at the lowest priority can wait seconds for a core while other work runs; only a unit
# that takes this long is taken for a hang.
timeout=${TIMEOUT:-60}
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

names=("$@")
if ((${#names[@]} == 0)); then
  while read -r exe; do names+=("$(basename "$exe" _fuzz)"); done < <(find "$build" -type f -executable -name '*_fuzz' -not -path '*/CMakeFiles/*' | sort)
fi
for name in "${names[@]}"; do
  exe=$(find "$build" -type f -executable -name "${name}_fuzz" -not -path '*/CMakeFiles/*' | head -1)
  seeds=$(find "$here" -type d -path "*corpus/$name" -not -path "$here/build*" | head -1)
  if [[ -z $seeds ]]; then
    # A fuzzer that lives beside its own code keeps its seeds in a corpus folder next to it.
    source=$(find "$here" -name "${name}_fuzz.cpp" -not -path "$here/build*" | head -1)
    [[ -n $source && -d $(dirname "$source")/corpus ]] && seeds=$(dirname "$source")/corpus
  fi
  if [[ -z $exe ]]; then
    echo "$name: no ${name}_fuzz in $build"
    continue
  fi
  mkdir -p "$out/$name"
  started=$(date +%s)
  "$exe" -runs="$runs" -max_total_time="$cap" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$out/$name-crash-" "$out/$name" ${seeds:+"$seeds"} >"$out/$name.log" 2>&1
  status=$?
  seconds=$(($(date +%s) - started))
  inputs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/$name.log" | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$out/$name.log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}')
  echo "$name: ${inputs:-?} inputs in ${seconds} s, cov ${cov:-?}, ft ${ft:-?}, exit $status"
done

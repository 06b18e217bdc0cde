#!/usr/bin/env bash
# Sets up the machine, then builds and tests twice: the ordinary build with every test, and a
# clang build with AddressSanitizer and UndefinedBehaviorSanitizer that runs every test again
# and gives each fuzzer a short run from its seed corpus.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" || exit 1
jobs=$(nproc)
started=$(date +%s)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Leaks inside system libraries are not ours to fix; see the file for each one.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The crowd test needs room for a few thousand clients, as the service unit gives the monitor;
# root may raise the limit where the machine's default is lower.
ulimit -n 65536 2>/dev/null || true

failed_steps=()
passed=0
failed=0
skipped=0
skipped_cases=()

# A compiler cache turns a second run on the same machine (and the package's own build tree,
# which compiles the same sources again) into mostly cache hits.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$here
  # The sanitizer tree keeps line tables, and ccache would otherwise key them on the folder, so a
  # clone in another folder would compile it all again.
  export CCACHE_NOHASHDIR=1
fi

# run_tree <name> <build dir> <ctest arguments> <cmake options...>
run_tree() {
  local name=$1 build=$2 ctest_args=$3
  shift 3
  echo "== $name: configure and build in $build"
  if ! cmake -S "$here" -B "$build" -G Ninja "${launcher[@]}" "$@" >"$logs/$name-configure.log" 2>&1; then
    cat "$logs/$name-configure.log"
    failed_steps+=("$name configure")
    return
  fi
  if ! cmake --build "$build" -j "$jobs"; then
    failed_steps+=("$name build")
    return
  fi
  echo "== $name: tests"
  # shellcheck disable=SC2086
  ctest --test-dir "$build" --output-on-failure -j "$jobs" $ctest_args 2>&1 | tee "$logs/$name-ctest.log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name-ctest.log" | tail -1)
  # CTest counts a skipped test among the passed ones; here it is neither.
  local skips
  skips=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$logs/$name-ctest.log")
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1] - skips))
  fi
  skipped=$((skipped + skips))
  if ((status != 0)); then
    failed_steps+=("$name tests")
  fi
  # The setup installs every peer program the tests use and the command runs as root, so a
  # skip here is a test that silently stopped testing: it fails the run.
  if ((skips > 0)); then
    failed_steps+=("$name skipped tests")
    local case
    while IFS= read -r case; do
      skipped_cases+=("$name: ${case#kestrin-test: skipped }")
    done < <(grep -h '^kestrin-test: skipped ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null)
  fi
}

# Without debug information both trees build markedly faster, which is what keeps the whole
# command within CI's time; a failing test is rerun by hand in a debug tree anyway.
run_tree gcc "$here/build" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"

# -O1 keeps the sanitized build and its tests quick enough for CI, and line tables are all the
# sanitizers' reports need; the benchmarks measure nothing useful under the sanitizers, so they
# are left out of this tree, and so are the tests of packaging and installing (they build and
# run the same code again from another tree, which the first tree has already tested).
run_tree sanitizers "$here/build-asan" "-LE package|install|example" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DKESTRIN_SANITIZE=ON -DKESTRIN_FUZZ=ON -DKESTRIN_BENCH=OFF

elapsed=$(($(date +%s) - started))
echo "== both trees in $((elapsed / 60)) min $((elapsed % 60)) s"
if ((${#skipped_cases[@]})); then
  echo "== skipped, though scripts/setup.sh makes them possible:"
  printf '   %s\n' "${skipped_cases[@]}"
fi
if ((${#failed_steps[@]})); then
  echo "== failed: ${failed_steps[*]}"
fi
echo "test: $passed passed, $failed failed, $skipped skipped"
((${#failed_steps[@]} == 0))

#!/usr/bin/env bash
# Sets up the machine, builds the monitor and runs it on the built-in UPS simulator.
# Extra arguments go to the monitor (for example a scenario file after --simulate).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestrin quorvel
exec "$build/monitor/kestrin" --simulate "$@"

#!/usr/bin/env bash
# The HTTP face's cost, measured side by side in one run on one machine, each monitor headless on
# its own simulator:
#   1. peak resident (VmHWM) and CPU of the monitor without and with --http-listen, the latter
#      scraped once a second;
#   2. the CPU of one monitor serving COUNT open event streams, and of one serving COUNT NUT
#      clients polling every 2 s.
#   BUILD_DIR=build RUN_SECONDS=60 COUNT=1000 bench/http_side_by_side.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
case $build in /*) ;; *) build=$here/$build ;; esac
seconds=${RUN_SECONDS:-60}
count=${COUNT:-1000}
kestrin=$build/monitor/kestrin
[[ -x $kestrin ]] || { echo "missing $kestrin: build kestrin first" >&2; exit 2; }
ulimit -n "$(ulimit -Hn)"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hwm() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT

start() {  # start NAME ARGS...: sets $pid
  "$kestrin" --headless --simulate --no-history "${@:2}" >/dev/null 2>"/tmp/kestrin-bench-$1.err" &
  pid=$!
  pids+=("$pid")
}

hp=$(free_port); np=$(free_port); sp=$(free_port); nsp=$(free_port)
start plain; plain=$pid
start http --http-listen "$hp"; http=$pid
start streams --http-listen "$sp"; streams=$pid
start nut --nut-listen "$nsp"; nut=$pid
sleep 3
python3 "$here/bench/http_clients.py" scrape "$hp" "$seconds" > /tmp/kestrin-bench-scrape.out &
python3 "$here/bench/http_clients.py" streams "$sp" "$count" "$seconds" > /tmp/kestrin-bench-streams.out &
python3 "$here/bench/http_clients.py" nut "$nsp" "$count" "$seconds" > /tmp/kestrin-bench-nut.out &
sleep 5  # the crowds connect
declare -A t0
for p in $plain $http $streams $nut; do t0[$p]=$(ticks "$p"); done
sleep "$((seconds - 7))"
printf '%-44s %12s %10s\n' "monitor (headless, simulated, ${seconds}s run)" "CPU s/min" "VmHWM MiB"
for row in "plain:no HTTP" "http:--http-listen, scraped every 1 s" "streams:--http-listen, $count open streams" "nut:--nut-listen, $count NUT clients at 2 s"; do
  name=${row%%:*}; p=${!name}
  used=$(( $(ticks "$p") - ${t0[$p]} ))
  printf '%-44s %12.2f %10s\n' "${row#*:}" "$(echo "$used / $hz * 60 / ($seconds - 7)" | bc -l)" "$(hwm "$p")"
done
wait $(jobs -p | grep -v -e "$plain" -e "$http" -e "$streams" -e "$nut") 2>/dev/null
cat /tmp/kestrin-bench-scrape.out /tmp/kestrin-bench-streams.out /tmp/kestrin-bench-nut.out

#!/usr/bin/env bash
# Kestrin's window and NUT's own desktop client (nut-monitor) watching the same UPS on the same
# NUT server, side by side under one Xvfb: CPU seconds over a steady stretch and the peak
# resident size of each. The server is Debian's upsd with dummy-ups playing a three-phase UPS.
#
#   BUILD_DIR=build-src bench/nut_source/side_by_side.sh
#   RUN_SECONDS=60 WARMUP_SECONDS=10 PORT=34990 KESTRIN_ARGS="--nut-tls off"
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
case $build in /*) ;; *) build=$here/$build ;; esac
seconds=${RUN_SECONDS:-60}
warmup=${WARMUP_SECONDS:-10}
port=${PORT:-34990}
kestrin=$build/monitor/kestrin

for need in "$kestrin" /lib/nut/upsd /lib/nut/dummy-ups; do
    [ -x "$need" ] || { echo "missing $need" >&2; exit 2; }
done
command -v NUT-Monitor >/dev/null || { echo "needs nut-monitor (apt-get install nut-monitor)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "needs xvfb-run" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/bench/nut_sandbox.sh"
write_nut_sandbox "$work" "$port"
mkdir -p "$work/xdg-state"
/lib/nut/dummy-ups -a ups -F "${as_root[@]}" >"$work/driver.log" 2>&1 & pids+=($!)
sleep 1
/lib/nut/upsd -F "${as_root[@]}" >"$work/upsd.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do upsc "ups@127.0.0.1:$port" ups.status >/dev/null 2>&1 && break; sleep 0.1; done

cat > "$work/measure.sh" <<'MEASURE'
#!/usr/bin/env bash
# Runs inside xvfb-run: both clients start together, then each is sampled from /proc.
set -euo pipefail
kestrin=$1 port=$2 warmup=$3 seconds=$4 work=$5 pictures=$6
shift 6
XDG_STATE_HOME=$work/xdg-state "$kestrin" --nut "ups@127.0.0.1:$port" --pictures "$pictures" "$@" \
    >"$work/kestrin.log" 2>&1 &
k=$!
HOME=$work/home NUT-Monitor -F bench >"$work/nut-monitor.log" 2>&1 &
n=$!
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sleep "$warmup"
# Both must be connected, or the figures measure an idle window.
echo "connections to the server: $(ss -Htn state established "( sport = :$port )" | wc -l) (kestrin and nut-monitor: 2)"
k0=$(ticks $k) n0=$(ticks $n)
sleep "$seconds"
k1=$(ticks $k) n1=$(ticks $n)
hz=$(getconf CLK_TCK)
peak() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
printf '%-34s %8s %14s\n' "client" "CPU s" "peak RSS MiB"
printf '%-34s %8.2f %14s\n' "kestrin --nut (window)" "$(echo "($k1 - $k0) / $hz" | bc -l)" "$(peak $k)"
printf '%-34s %8.2f %14s\n' "NUT-Monitor (nut-monitor)" "$(echo "($n1 - $n0) / $hz" | bc -l)" "$(peak $n)"
kill $k $n
wait 2>/dev/null || true
MEASURE
chmod +x "$work/measure.sh"
echo "measuring ${seconds} s after ${warmup} s of warm-up; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# KESTRIN_ARGS: more flags for kestrin, e.g. "--nut-tls off".
xvfb-run -a "$work/measure.sh" "$kestrin" "$port" "$warmup" "$seconds" "$work" "$here/monitor/assets/pictures" \
    ${KESTRIN_ARGS:-}

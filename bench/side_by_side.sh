#!/usr/bin/env bash
# Kestrin beside Debian's NUT, in one run on one machine: the monitor headless beside NUT's
# driver and upsd (dummy-ups), the monitor's window beside NUT's desktop client (nut-monitor)
# under one Xvfb. Kestrin watches its own simulator answering at the UPS's line rate. For each:
# CPU (user + system time of every thread, from /proc) over a steady stretch after a warm-up,
# peak resident size (VmHWM), and the time from start to a viewable window (xwininfo).
#
#   BUILD_DIR=build-bench bench/side_by_side.sh
#   WARMUP_SECONDS=10 RUN_SECONDS=60 PORT=34991 bench/side_by_side.sh
# As root it installs what it lacks (nut-server, nut-monitor, x11-utils, xvfb); otherwise it
# names what is missing and stops.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
case $build in /*) ;; *) build=$here/$build ;; esac
warmup=${WARMUP_SECONDS:-10}
seconds=${RUN_SECONDS:-60}
port=${PORT:-34991}
kestrin=$build/monitor/kestrin
sim=$build/tools/simulator/ups-sim

for need in "$kestrin" "$build/monitor/kestrin-window" "$sim"; do
  [[ -x $need ]] || { echo "missing $need: build kestrin and ups-sim first" >&2; exit 2; }
done
declare -A package=([/lib/nut/dummy-ups]=nut-server [/lib/nut/upsd]=nut-server [NUT-Monitor]=nut-monitor
                    [xwininfo]=x11-utils [Xvfb]=xvfb [upsc]=nut-client)
missing=()
for tool in "${!package[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${package[$tool]}")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "installing for the measurement: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || exit 2
  else
    echo "needs these packages: ${missing[*]}" >&2
    exit 2
  fi
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# NUT: dummy-ups plays a three-phase UPS to upsd, both in a folder of their own.
source "$here/bench/nut_sandbox.sh"
write_nut_sandbox "$work" "$port"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"

# One simulator per monitor, each pacing its answer at 1200 bit/s. Started here, not inside
# $(...), so that cleanup knows them.
start_sim() {
  "$sim" --pace >"$work/$1.dev" 2>&1 &
  pids+=($!)
}
device() {
  for _ in $(seq 50); do
    [[ -s $work/$1.dev ]] && { head -1 "$work/$1.dev"; return; }
    sleep 0.1
  done
}
start_sim sim1
start_sim sim2
dev_headless=$(device sim1)
dev_window=$(device sim2)

display=:$((90 + RANDOM % 100))
# -noreset: a server that resets when its last client leaves can refuse the next one meanwhile.
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.1; done

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc | awk '{printf "%.2f", $1}'; }
echo "== side by side, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Everything starts together, so every figure below comes from the same minutes.
start_driver=$(now)
/lib/nut/dummy-ups -a ups -F "${as_root[@]}" >"$work/driver.log" 2>&1 &
driver=$!
pids+=($driver)
sleep 0.5
/lib/nut/upsd -F "${as_root[@]}" >"$work/upsd.log" 2>&1 &
upsd=$!
pids+=($upsd)
for _ in $(seq 50); do upsc "ups@127.0.0.1:$port" ups.status >/dev/null 2>&1 && break; sleep 0.1; done

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=$work/runtime \
  XDG_STATE_HOME=$work/state-h XDG_CONFIG_HOME=$work/config-h \
  "$kestrin" --headless --port "$dev_headless" >/dev/null 2>"$work/headless.log" &
headless=$!
pids+=($headless)
start_window=$(now)
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=$display XDG_RUNTIME_DIR=$work/runtime \
  XDG_STATE_HOME=$work/state-w XDG_CONFIG_HOME=$work/config-w \
  "$kestrin" --port "$dev_window" >/dev/null 2>"$work/window.log" &
window=$!
pids+=($window)
start_client=$(now)
env -u QT_QPA_PLATFORM DISPLAY=$display HOME=$work/home NUT-Monitor -F bench >"$work/nut-monitor.log" 2>&1 &
client=$!
pids+=($client)

# viewable <pid> <name pattern>: true once a top-level window of that title is mapped.
viewable() {
  local id
  for id in $(xwininfo -display "$display" -root -children 2>/dev/null | grep -E "\"($2)" | awk '{print $1}'); do
    xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
shown_window="" shown_client=""
deadline=$(($(date +%s) + 20))
while [[ (-z $shown_window || -z $shown_client) && $(date +%s) -lt $deadline ]]; do
  [[ -z $shown_window ]] && viewable "$window" "Kestrin" && shown_window=$(since "$start_window")
  [[ -z $shown_client ]] && viewable "$client" "NUT Monitor|NUT-Monitor|nut-monitor" &&
    shown_client=$(since "$start_client")
  sleep 0.01
done

# CPU in ns: the scheduler's run time of every thread (clock ticks of 10 ms would make a monitor
# that wakes a few times a minute read as 0 or 10 ms).
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s}'; }
peak() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
all=("$headless" "$window" "$client" "$driver" "$upsd")
sleep "$(echo "$warmup - ($(now) - $start_driver)" | bc | awk '{print ($1 > 0) ? $1 : 0}')"
declare -A t0 t1 hwm
for p in "${all[@]}"; do t0[$p]=$(ticks "$p"); done
sleep "$seconds"
for p in "${all[@]}"; do t1[$p]=$(ticks "$p"); hwm[$p]=$(peak "$p"); done
for p in "${all[@]}"; do
  kill -0 "$p" 2>/dev/null || echo "warning: process $p ended early; see the logs" >&2
done
# ms a minute over the stretch, and MiB
cpu() { local sum=0 p; for p in "$@"; do sum=$((sum + ${t1[$p]} - ${t0[$p]})); done; echo "$sum * 60 / (1000000 * $seconds)" | bc -l; }
mib() { local sum=0 p; for p in "$@"; do sum=$((sum + ${hwm[$p]})); done; echo "$sum / 1024" | bc -l; }
row() { printf '| %-48s | %8.1f ms | %7.1f MiB |\n' "$1" "$2" "$3"; }

echo "steady state from ${warmup} s to $((warmup + seconds)) s after start; CPU is the scheduler's run time of every thread"
echo "| Process | CPU per minute | Peak resident |"
echo "|---|---|---|"
kh=$(cpu "$headless") mh=$(mib "$headless")
nh=$(cpu "$driver" "$upsd") mn=$(mib "$driver" "$upsd")
kw=$(cpu "$window") mw=$(mib "$window")
nw=$(cpu "$client" "$driver" "$upsd") mc=$(mib "$client" "$driver" "$upsd")
row '`kestrin --headless`' "$kh" "$mh"
row "NUT's driver + upsd (dummy-ups)" "$nh" "$mn"
row '`kestrin` window (Xvfb)' "$kw" "$mw"
row "NUT's desktop client + driver + upsd" "$nw" "$mc"
printf '| First window viewable: Kestrin / NUT'"'"'s client | %s s / %s s | |\n' "${shown_window:-never}" "${shown_client:-never}"
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
echo
echo "Kestrin / NUT: headless CPU $(ratio "$kh" "$nh"), headless memory $(ratio "$mh" "$mn"); window CPU $(ratio "$kw" "$nw"), window memory $(ratio "$mw" "$mc")"
[[ -n $shown_window && -n $shown_client ]] && echo "first window viewable, Kestrin / NUT's client: $(ratio "$shown_window" "$shown_client")"

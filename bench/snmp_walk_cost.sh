#!/usr/bin/env bash
# What the UPS-MIB subagent costs the monitor: its CPU for whole-subtree walks through a private
# snmpd on loopback (the process's own user + system time around WALKS walks, divided), and its
# peak resident set beside the same monitor without --snmp-agentx.
#   BUILD_DIR=build bench/snmp_walk_cost.sh      (WALKS=100, SETTLE_SECONDS=5)
set -euo pipefail
build=${BUILD_DIR:-build}
walks=${WALKS:-100}
settle=${SETTLE_SECONDS:-5}
kestrin="$build/monitor/kestrin"
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
export MIBS= SNMP_PERSISTENT_DIR="$dir/client"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$dir/snmpd.conf" <<CONF
master agentx
agentXSocket $dir/agentx
agentaddress udp:127.0.0.1:$port
rocommunity public 127.0.0.1
CONF
/usr/sbin/snmpd -f -Lf "$dir/snmpd.log" -C -c "$dir/snmpd.conf" --persistentDir="$dir/persist" &
pids+=($!)
sleep 1

# Nanoseconds of CPU the process's threads have run, summed.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
flags=(--headless --simulate --poll-ms 200 --refresh-ms 200 --no-history --no-event-log)

"$kestrin" "${flags[@]}" >/dev/null 2>&1 &
plain=$!
pids+=($plain)
"$kestrin" "${flags[@]}" --snmp-agentx "$dir/agentx" >/dev/null 2>&1 &
agent=$!
pids+=($agent)
sleep "$settle"
snmpwalk -v2c -c public -On "127.0.0.1:$port" .1.3.6.1.2.1.33 >/dev/null
objects=$(snmpwalk -v2c -c public -On "127.0.0.1:$port" .1.3.6.1.2.1.33 | wc -l)

# The poll costs CPU too: measure it alone for as long, then take its share off.
idle_start=$(cpu_ns "$agent"); t0=$(date +%s%N)
sleep 3
idle=$(( $(cpu_ns "$agent") - idle_start )); idle_ns=$(( $(date +%s%N) - t0 ))
start=$(cpu_ns "$agent"); t0=$(date +%s%N)
for _ in $(seq "$walks"); do snmpwalk -v2c -c public -On "127.0.0.1:$port" .1.3.6.1.2.1.33 >/dev/null; done
spent=$(( $(cpu_ns "$agent") - start )); spent_ns=$(( $(date +%s%N) - t0 ))
echo "walks: $walks of $objects objects in $(( spent_ns / 1000000 )) ms"
echo "monitor CPU during the walks: $(( spent / 1000 )) us; while idle: $(( idle / 1000 )) us in $(( idle_ns / 1000000 )) ms"
echo "per walk, the poll's share taken off: $(( (spent - idle * spent_ns / idle_ns) / walks / 1000 )) us"
# The way network managers walk: GETBULK, a few requests for the whole subtree.
start=$(cpu_ns "$agent"); t0=$(date +%s%N)
for _ in $(seq "$walks"); do snmpbulkwalk -v2c -c public -On "127.0.0.1:$port" .1.3.6.1.2.1.33 >/dev/null; done
spent=$(( $(cpu_ns "$agent") - start )); spent_ns=$(( $(date +%s%N) - t0 ))
echo "per bulk walk, the poll's share taken off: $(( (spent - idle * spent_ns / idle_ns) / walks / 1000 )) us"
echo "peak resident: without the subagent $(hwm "$plain") KiB, with it $(hwm "$agent") KiB"

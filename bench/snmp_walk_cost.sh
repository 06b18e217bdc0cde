#!/usr/bin/env bash
# What the UPS-MIB subagent costs the monitor: its CPU for whole-subtree walks through a private
# snmpd on loopback (the process's own user + system time around WALKS walks, divided), and its
# peak resident set beside the same monitor without --snmp-agentx. Then the same for a room of
# ROOM simulated UPSes: a walk of one UPS's context (a v2c community snmpd maps to it), and the
# resident set the subagent adds per UPS.
#   BUILD_DIR=build bench/snmp_walk_cost.sh      (WALKS=100, SETTLE_SECONDS=5, ROOM=8)
set -euo pipefail
build=${BUILD_DIR:-build}
walks=${WALKS:-100}
settle=${SETTLE_SECONDS:-5}
room=${ROOM:-8}
kestrin="$build/monitor/kestrin"
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
export MIBS= SNMP_PERSISTENT_DIR="$dir/client"
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
# The room's monitor has a master of its own, so the single UPS's registration stays alone in its.
room_port=$(free_port)
# One UPS of the room, in the middle of the list.
pick="u$(( (room + 1) / 2 ))"
cat >"$dir/snmpd.conf" <<CONF
master agentx
agentXSocket $dir/agentx
agentaddress udp:127.0.0.1:$port
rocommunity public 127.0.0.1
CONF
cat >"$dir/room-snmpd.conf" <<CONF
master agentx
agentXSocket $dir/room-agentx
agentaddress udp:127.0.0.1:$room_port
rocommunity public 127.0.0.1
com2sec -Cn $pick picked 127.0.0.1 picked
group picked v2c picked
view ups included .1.3.6.1.2.1.33
access picked $pick v2c noauth exact ups none none
CONF
/usr/sbin/snmpd -f -Lf "$dir/snmpd.log" -C -c "$dir/snmpd.conf" --persistentDir="$dir/persist" &
pids+=($!)
/usr/sbin/snmpd -f -Lf "$dir/room-snmpd.log" -C -c "$dir/room-snmpd.conf" --persistentDir="$dir/room-persist" &
pids+=($!)
sleep 1

# Nanoseconds of CPU the process's threads have run, summed.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
flags=(--headless --simulate --poll-ms 200 --refresh-ms 200 --no-history --no-event-log)
room_config() {
    printf 'poll-ms = 200\nrefresh-ms = 200\nno-history = yes\nno-event-log = yes\n'
    if [ -n "$1" ]; then printf 'snmp-agentx = %s\n' "$1"; fi
    for i in $(seq "$room"); do printf '[ups u%d]\nsimulate =\n' "$i"; done
}
room_config "" >"$dir/room-plain.conf"
room_config "$dir/room-agentx" >"$dir/room-agent.conf"

"$kestrin" "${flags[@]}" >/dev/null 2>&1 &
plain=$!
pids+=($plain)
"$kestrin" "${flags[@]}" --snmp-agentx "$dir/agentx" >/dev/null 2>&1 &
agent=$!
pids+=($agent)
"$kestrin" --headless --config "$dir/room-plain.conf" >/dev/null 2>&1 &
room_plain=$!
pids+=($room_plain)
"$kestrin" --headless --config "$dir/room-agent.conf" >/dev/null 2>&1 &
room_agent=$!
pids+=($room_agent)
sleep "$settle"

# walk_cost PID TOOL PORT COMMUNITY: CPU of PID per walk of the subtree, the poll's share taken
# off (measured alone for 3 s just before).
walk_cost() {
    local pid=$1 tool=$2 at=$3 community=$4
    "$tool" -v2c -c "$community" -On "127.0.0.1:$at" .1.3.6.1.2.1.33 >/dev/null
    local idle_start t0 idle idle_ns start spent spent_ns
    idle_start=$(cpu_ns "$pid"); t0=$(date +%s%N)
    sleep 3
    idle=$(( $(cpu_ns "$pid") - idle_start )); idle_ns=$(( $(date +%s%N) - t0 ))
    start=$(cpu_ns "$pid"); t0=$(date +%s%N)
    for _ in $(seq "$walks"); do "$tool" -v2c -c "$community" -On "127.0.0.1:$at" .1.3.6.1.2.1.33 >/dev/null; done
    spent=$(( $(cpu_ns "$pid") - start )); spent_ns=$(( $(date +%s%N) - t0 ))
    echo "$(( (spent - idle * spent_ns / idle_ns) / walks / 1000 )) us (monitor CPU $(( spent / 1000 )) us in $(( spent_ns / 1000000 )) ms; idle $(( idle / 1000 )) us in $(( idle_ns / 1000000 )) ms)"
}

objects=$(snmpwalk -v2c -c public -On "127.0.0.1:$port" .1.3.6.1.2.1.33 | wc -l)
# The community's view ends at the subtree: snmpwalk prints that end as a line of its own.
room_objects=$(snmpwalk -v2c -c picked -On "127.0.0.1:$room_port" .1.3.6.1.2.1.33 | grep -vc "No more variables")
named=$(snmpget -v2c -c picked -On -Oqv "127.0.0.1:$room_port" .1.3.6.1.2.1.33.1.1.5.0)
echo "one UPS: $objects objects; the room's $pick (upsIdentName $named): $room_objects objects"
echo "per walk, one UPS:                          $(walk_cost "$agent" snmpwalk "$port" public)"
echo "per walk, $pick's context in a room of $room:    $(walk_cost "$room_agent" snmpwalk "$room_port" picked)"
# The way network managers walk: GETBULK, a few requests for the whole subtree.
echo "per bulk walk, one UPS:                     $(walk_cost "$agent" snmpbulkwalk "$port" public)"
echo "per bulk walk, $pick's context in the room:   $(walk_cost "$room_agent" snmpbulkwalk "$room_port" picked)"
echo "peak resident: without the subagent $(hwm "$plain") KiB, with it $(hwm "$agent") KiB"
echo "peak resident, a room of $room: without the subagent $(hwm "$room_plain") KiB, with it $(hwm "$room_agent") KiB"
one=$(( $(hwm "$agent") - $(hwm "$plain") ))
many=$(( $(hwm "$room_agent") - $(hwm "$room_plain") ))
echo "the subagent adds $one KiB for one UPS, $many KiB for $room: $(( (many - one) / (room - 1) )) KiB per further UPS"

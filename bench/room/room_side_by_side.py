#!/usr/bin/python3
"""A room of simulated UPSes, side by side in one run: one headless kestrin watching N of them
from [ups NAME] sections, against N single-UPS headless kestrins. CPU is every thread's
scheduler run time over the stretch, scaled to a minute; memory is each process's peak resident
set (VmHWM), summed for the N processes.

With --ptys, every UPS is a pseudo-terminal this script answers itself (with the frame the
built-in simulator gives), so that it can time every query each monitor sends: a poll is on time
when it comes at most --late-ms after the period. The monitors' CPU then excludes the simulators,
which run here instead of in them.

usage: KESTRIN_BUILD_DIR=build bench/room/room_side_by_side.py [--ups 64] [--seconds 60] [--ptys]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from proc_cost import hwm_kib, run_ns  # noqa: E402
from pty_upses import PtyUpses, print_polls, simulator_frame, write_room  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ups", type=int, default=64)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--ptys", action="store_true", help="answer on pseudo-terminals here and time every poll")
    p.add_argument("--late-ms", type=int, default=250)
    a = p.parse_args()
    build = os.environ.get("KESTRIN_BUILD_DIR", "build")
    kestrin = os.path.join(build, "monitor", "kestrin")
    if not os.access(kestrin, os.X_OK):
        sys.exit("no kestrin at " + kestrin)
    work = tempfile.mkdtemp(prefix="kestrin-room-")
    config = os.path.join(work, "room.conf")
    ptys = PtyUpses(2 * a.ups, simulator_frame(build)) if a.ptys else None
    source = (lambda i: ["--port", ptys.lines[i]["path"]]) if ptys else (lambda i: ["--simulate"])
    write_room(config, a.ups, ptys)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    room = subprocess.Popen([kestrin, "--headless", "--config", config], **quiet)
    singles = [subprocess.Popen([kestrin, "--headless", "--no-history", "--no-event-log"] + source(a.ups + i), **quiet)
               for i in range(a.ups)]
    procs = [room] + singles
    try:
        time.sleep(10)  # every UPS answering, every process past its start
        if any(proc.poll() is not None for proc in procs):
            sys.exit("a monitor exited early")
        before = {proc.pid: run_ns(proc.pid) for proc in procs}
        t0 = time.monotonic()
        time.sleep(a.seconds)
        mono_end = time.monotonic()
        elapsed = time.monotonic() - t0
        cpu = {proc.pid: (run_ns(proc.pid) - before[proc.pid]) / 1e6 * 60 / elapsed for proc in procs}
        room_cpu, singles_cpu = cpu[room.pid], sum(cpu[s.pid] for s in singles)
        room_mem, singles_mem = hwm_kib(room.pid), sum(hwm_kib(s.pid) for s in singles)
        print("%d simulated UPSes, %.0f s, load average %.1f" % (a.ups, elapsed, os.getloadavg()[0]))
        print("%-44s %10.1f ms CPU a minute %9.1f MiB peak resident" % ("one kestrin, %d sections" % a.ups,
                                                                         room_cpu, room_mem / 1024))
        print("%-44s %10.1f ms CPU a minute %9.1f MiB peak resident (summed)" % ("%d single-UPS kestrins" % a.ups,
                                                                                  singles_cpu, singles_mem / 1024))
        print("ratios one / many: CPU %.2f (target <= 0.5), memory %.2f (target <= 0.25)"
              % (room_cpu / singles_cpu, room_mem / singles_mem))
        if ptys:
            print_polls((("one kestrin", ptys.lines[:a.ups]), ("single-UPS kestrins", ptys.lines[a.ups:])),
                        t0, mono_end, late_ms=a.late_ms)
    finally:
        for proc in procs:
            proc.send_signal(signal.SIGTERM)
        for proc in procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        if ptys:
            ptys.close()


if __name__ == "__main__":
    main()

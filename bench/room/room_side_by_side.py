#!/usr/bin/python3
"""A room of simulated UPSes, side by side in one run: one headless kestrin watching N of them
from [ups NAME] sections, against N single-UPS headless kestrins. CPU is every thread's
scheduler run time over the stretch, scaled to a minute; memory is each process's peak resident
set (VmHWM), summed for the N processes.

usage: KESTRIN_BUILD_DIR=build bench/room/room_side_by_side.py [--ups 64] [--seconds 60]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def run_ns(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ups", type=int, default=64)
    p.add_argument("--seconds", type=int, default=60)
    a = p.parse_args()
    kestrin = os.path.join(os.environ.get("KESTRIN_BUILD_DIR", "build"), "monitor", "kestrin")
    if not os.access(kestrin, os.X_OK):
        sys.exit("no kestrin at " + kestrin)
    work = tempfile.mkdtemp(prefix="kestrin-room-")
    config = os.path.join(work, "room.conf")
    with open(config, "w") as f:
        f.write("no-history = yes\nno-event-log = yes\n")
        for i in range(a.ups):
            f.write("[ups u%02d]\nsimulate =\n" % i)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    room = subprocess.Popen([kestrin, "--headless", "--config", config], **quiet)
    singles = [subprocess.Popen([kestrin, "--headless", "--simulate", "--no-history", "--no-event-log"], **quiet)
               for _ in range(a.ups)]
    procs = [room] + singles
    try:
        time.sleep(10)  # every simulator answering, every process past its start
        if any(proc.poll() is not None for proc in procs):
            sys.exit("a monitor exited early")
        before = {proc.pid: run_ns(proc.pid) for proc in procs}
        t0 = time.monotonic()
        time.sleep(a.seconds)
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
    finally:
        for proc in procs:
            proc.send_signal(signal.SIGTERM)
        for proc in procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()


if __name__ == "__main__":
    main()

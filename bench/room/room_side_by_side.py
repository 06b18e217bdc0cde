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
import selectors
import tempfile
import threading
import time
import tty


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


QUERY = 0x75
FRAME_BYTES = 49


def simulator_frame(build):
    """One status frame from the built-in simulator, asked for as the monitor asks."""
    sim = subprocess.Popen([os.path.join(build, "tools", "simulator", "ups-sim")], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    try:
        path = sim.stdout.readline().strip().split()[-1]
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        time.sleep(0.2)
        os.write(fd, bytes([QUERY]))
        frame = b""
        deadline = time.monotonic() + 5
        while len(frame) < FRAME_BYTES and time.monotonic() < deadline:
            frame += os.read(fd, FRAME_BYTES - len(frame))
        os.close(fd)
        if len(frame) != FRAME_BYTES:
            sys.exit("the simulator at %s gave %d bytes, not a frame" % (path, len(frame)))
        return frame
    finally:
        sim.terminate()
        sim.wait(5)


class PtyUpses:
    """N pseudo-terminals answering every query with `frame`, each query's moment noted."""

    def __init__(self, n, frame):
        self.frame = frame
        self.lines = []
        for _ in range(n):
            master, slave = os.openpty()
            tty.setraw(master)
            os.set_blocking(master, False)
            # The slave end stays open here, so a monitor reopening the line never sees a hang-up.
            self.lines.append({"master": master, "slave": slave, "path": os.ttyname(slave), "queries": []})
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        sel = selectors.DefaultSelector()
        for line in self.lines:
            sel.register(line["master"], selectors.EVENT_READ, line)
        while not self.stop:
            for key, _ in sel.select(0.2):
                line = key.data
                try:
                    data = os.read(line["master"], 256)
                except OSError:
                    continue
                for _ in range(data.count(bytes([QUERY]))):
                    line["queries"].append(time.monotonic())
                    os.write(line["master"], self.frame)

    def close(self):
        self.stop = True
        self.thread.join(2)
        for line in self.lines:
            os.close(line["master"])
            os.close(line["slave"])


def lateness(lines, since, period_ms, late_ms):
    """(polls, polls later than the period by more than late_ms, longest gap in ms)."""
    polls = late = 0
    longest = 0.0
    for line in lines:
        times = [t for t in line["queries"] if t >= since]
        polls += len(times)
        for a, b in zip(times, times[1:]):
            gap = (b - a) * 1000
            longest = max(longest, gap)
            late += gap > period_ms + late_ms
    return polls, late, longest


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
    with open(config, "w") as f:
        f.write("no-history = yes\nno-event-log = yes\n")
        for i in range(a.ups):
            f.write("[ups u%02d]\n%s\n" % (i, ("port = " + ptys.lines[i]["path"]) if ptys else "simulate ="))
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
            for label, lines in (("one kestrin", ptys.lines[:a.ups]), ("single-UPS kestrins", ptys.lines[a.ups:])):
                clipped = [{"queries": [t for t in line["queries"] if t <= mono_end]} for line in lines]
                polls, late, longest = lateness(clipped, t0, 2000, a.late_ms)
                print("%-22s %6d polls, %d later than 2000 + %d ms, longest gap %.0f ms"
                      % (label, polls, late, a.late_ms, longest))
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

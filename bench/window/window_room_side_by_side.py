#!/usr/bin/python3
"""The window over one simulated UPS beside the window over a room of N simulated UPSes (from
[ups NAME] sections, opened on their overview), side by side in one run, offscreen. CPU is
every thread's scheduler run time (schedstat) over the stretch after start-up, scaled to a
minute; both processes run their simulators in-process, one per UPS.

With --ptys every UPS is a pseudo-terminal this script answers (bench/pty_upses.py), so the
windows' CPU is their own, without the simulators, and every poll is timed.

usage: KESTRIN_BUILD_DIR=build bench/window/window_room_side_by_side.py [--ups 16] [--seconds 120] [--ptys]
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
    p.add_argument("--ups", type=int, default=16)
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--ptys", action="store_true", help="answer on pseudo-terminals here and time every poll")
    a = p.parse_args()
    build = os.environ.get("KESTRIN_BUILD_DIR", "build")
    kestrin = os.path.join(build, "monitor", "kestrin")
    if not os.access(kestrin, os.X_OK):
        sys.exit("no kestrin at " + kestrin)
    work = tempfile.mkdtemp(prefix="kestrin-window-room-")
    config = os.path.join(work, "room.conf")
    ptys = PtyUpses(a.ups + 1, simulator_frame(build)) if a.ptys else None
    write_room(config, a.ups, ptys)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
    one = subprocess.Popen([kestrin, "--no-history", "--no-event-log"] +
                           (["--port", ptys.lines[a.ups]["path"]] if ptys else ["--simulate"]), **quiet)
    room = subprocess.Popen([kestrin, "--config", config], **quiet)
    procs = [one, room]
    try:
        time.sleep(15)  # every simulator answering, both windows shown
        if any(proc.poll() is not None for proc in procs):
            sys.exit("a window exited early")
        before = {proc.pid: run_ns(proc.pid) for proc in procs}
        t0 = time.monotonic()
        time.sleep(a.seconds)
        end = time.monotonic()
        elapsed = end - t0
        cpu = {proc.pid: (run_ns(proc.pid) - before[proc.pid]) / 1e6 * 60 / elapsed for proc in procs}
        print("%d simulated UPSes beside 1, %.0f s, load average %.1f" % (a.ups, elapsed, os.getloadavg()[0]))
        print("%-40s %8.0f ms CPU a minute %7.1f MiB peak resident" % ("the window, 1 UPS", cpu[one.pid],
                                                                    hwm_kib(one.pid) / 1024))
        print("%-40s %8.0f ms CPU a minute %7.1f MiB peak resident" % ("the window, %d UPSes (overview)" % a.ups,
                                                                    cpu[room.pid], hwm_kib(room.pid) / 1024))
        print("ratio room / one: CPU %.2f (target <= 2)" % (cpu[room.pid] / cpu[one.pid]))
        if ptys:
            print_polls((("the window, 1 UPS", ptys.lines[a.ups:]), ("the window, room", ptys.lines[:a.ups])), t0, end)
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

#!/usr/bin/python3
"""The window over one simulated UPS beside the window over a room of N simulated UPSes (from
[ups NAME] sections, opened on their overview), side by side in one run, offscreen. CPU is the
process's user and system time from /proc/PID/stat over the stretch after start-up, scaled to a
minute; both processes run their simulators in-process, one per UPS.

usage: KESTRIN_BUILD_DIR=build bench/window/window_room_side_by_side.py [--ups 16] [--seconds 120]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        # The fields after the command name, which may hold spaces, start past its ')'.
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ups", type=int, default=16)
    p.add_argument("--seconds", type=int, default=120)
    a = p.parse_args()
    build = os.environ.get("KESTRIN_BUILD_DIR", "build")
    kestrin = os.path.join(build, "monitor", "kestrin")
    if not os.access(kestrin, os.X_OK):
        sys.exit("no kestrin at " + kestrin)
    work = tempfile.mkdtemp(prefix="kestrin-window-room-")
    config = os.path.join(work, "room.conf")
    with open(config, "w") as f:
        f.write("no-history = yes\nno-event-log = yes\n")
        for i in range(a.ups):
            f.write("[ups u%02d]\nsimulate =\n" % i)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
    one = subprocess.Popen([kestrin, "--simulate", "--no-history", "--no-event-log"], **quiet)
    room = subprocess.Popen([kestrin, "--config", config], **quiet)
    procs = [one, room]
    try:
        time.sleep(15)  # every simulator answering, both windows shown
        if any(proc.poll() is not None for proc in procs):
            sys.exit("a window exited early")
        before = {proc.pid: cpu_seconds(proc.pid) for proc in procs}
        t0 = time.monotonic()
        time.sleep(a.seconds)
        elapsed = time.monotonic() - t0
        cpu = {proc.pid: (cpu_seconds(proc.pid) - before[proc.pid]) * 1000 * 60 / elapsed for proc in procs}
        print("%d simulated UPSes beside 1, %.0f s, load average %.1f" % (a.ups, elapsed, os.getloadavg()[0]))
        print("%-40s %8.0f ms CPU a minute %7.1f MiB peak resident" % ("the window, 1 UPS", cpu[one.pid],
                                                                    hwm_kib(one.pid) / 1024))
        print("%-40s %8.0f ms CPU a minute %7.1f MiB peak resident" % ("the window, %d UPSes (overview)" % a.ups,
                                                                    cpu[room.pid], hwm_kib(room.pid) / 1024))
        print("ratio room / one: CPU %.2f (target <= 2)" % (cpu[room.pid] / cpu[one.pid]))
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

"""UPSes on pseudo-terminals of the benchmark's own: each answers every status query with the
frame the built-in simulator gives and notes the moment of the query, so a benchmark can time
every poll and leave the simulators' CPU out of the monitor's."""
import os
import selectors
import subprocess
import sys
import threading
import time
import tty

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


def write_room(path, n, ptys=None):
    """A settings file of n [ups NAME] sections, no history or events file: the first n lines of
    `ptys`, or each its own in-process simulator."""
    with open(path, "w") as f:
        f.write("no-history = yes\nno-event-log = yes\n")
        for i in range(n):
            f.write("[ups u%02d]\n%s\n" % (i, ("port = " + ptys.lines[i]["path"]) if ptys else "simulate ="))


def print_polls(groups, since, until, period_ms=2000, late_ms=250):
    """One line per (label, lines): the polls between since and until, the late ones, the longest gap."""
    for label, lines in groups:
        polls, late, longest = lateness(lines, since, until, period_ms, late_ms)
        print("%-22s %6d polls, %d later than %d + %d ms, longest gap %.0f ms"
              % (label, polls, late, period_ms, late_ms, longest))


def lateness(lines, since, until, period_ms, late_ms):
    """(polls, polls later than the period by more than late_ms, longest gap in ms)."""
    polls = late = 0
    longest = 0.0
    for line in lines:
        times = [t for t in line["queries"] if since <= t <= until]
        polls += len(times)
        for a, b in zip(times, times[1:]):
            gap = (b - a) * 1000
            longest = max(longest, gap)
            late += gap > period_ms + late_ms
    return polls, late, longest

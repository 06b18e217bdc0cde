#!/usr/bin/env python3
"""Kestrin's NUT server beside Debian's upsd + dummy-ups, measured in one run with nut_swarm.

    monitor/nut/bench/nut_side_by_side.py BUILD_DIR [--clients 50,200,1000,5000,10000]
                                          [--seconds 30] [--long-seconds 60] [--skip-upsd]

Prints, for each crowd size: clients held, polls missed, 99th-percentile answer and server CPU
for both servers, and for Kestrin the latest display refresh meanwhile; then CPU per answer to
16 pipelining clients, resident size per idle connection, 1000 STARTTLS sessions, and the
headless monitor's resident size with and without the server. Loopback only; run as root
(upsd's driver socket) with the open-file hard limit at 20000 or more for 10000 clients.
"""
import argparse
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
REFRESH_MS = 2000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


def thread_cpu_ms(pid, name):
    """CPU of the process's threads called `name`; of the whole process when it has none."""
    total, found = 0.0, False
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) * 1000.0 / TICK
            found = True
        except OSError:
            pass
    return total if found else cpu_ms(pid)


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def maps(pid, name):
    with open(f"/proc/{pid}/maps") as f:
        return name in f.read()


def wait_port(port, seconds=20):
    """Until the server answers ups.status with a value: before the first frame it has none."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.sendall(b"GET VAR ups ups.status\n")
                if s.recv(200).startswith(b"VAR "):
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


class Kestrin:
    """The headless monitor on its simulator; its JSON refresh lines are timed as they come."""

    def __init__(self, build, extra=(), nut=True):
        self.port = free_port()
        args = [f"{build}/monitor/kestrin", "--headless", "--simulate", "--json"]
        if nut:
            args += ["--nut-listen", f"127.0.0.1:{self.port}"]
        self.proc = subprocess.Popen(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.PIPE, text=True)
        self.pid = self.proc.pid
        self.thread = "kestrin-nut"  # the server's own thread; the rest is the monitor
        self.refreshes = []
        threading.Thread(target=self._read, daemon=True).start()
        if nut and not wait_port(self.port):
            raise SystemExit("kestrin did not start listening")

    def _read(self):
        for line in self.proc.stdout:
            if '"type":"refresh"' in line:
                self.refreshes.append(time.monotonic())

    def worst_late_ms(self, since):
        times = [t for t in self.refreshes if t >= since]
        gaps = [(b - a) * 1000 - REFRESH_MS for a, b in zip(times, times[1:])]
        return max(gaps) if gaps else float("nan")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Upsd:
    """Debian's upsd serving dummy-ups from a folder of its own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="nut-upsd-")
        self.port = free_port()
        d = self.dir
        with open(f"{d}/ups.dev", "w") as f:
            f.write("ups.status: OL\ninput.voltage: 230\nbattery.charge: 100\n")
        with open(f"{d}/ups.conf", "w") as f:
            f.write(f'[ups]\n  driver = dummy-ups\n  port = {d}/ups.dev\n  desc = "bench"\n')
        with open(f"{d}/upsd.conf", "w") as f:
            f.write(f"LISTEN 127.0.0.1 {self.port}\nMAXCONN 20000\n")
        with open(f"{d}/upsd.users", "w") as f:
            f.write("[bench]\n  password = bench\n")
        with open(f"{d}/nut.conf", "w") as f:
            f.write("MODE=standalone\n")
        for name in ("upsd.conf", "upsd.users"):
            os.chmod(f"{d}/{name}", 0o600)
        env = dict(os.environ, NUT_CONFPATH=d, NUT_STATEPATH=d)
        self.driver = subprocess.Popen(["/lib/nut/dummy-ups", "-a", "ups", "-F", "-u", "root"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)
        self.proc = subprocess.Popen(["/lib/nut/upsd", "-F", "-u", "root"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.thread = "upsd"  # single-threaded: the whole process
        if not wait_port(self.port):
            raise SystemExit("upsd did not start listening")
        time.sleep(1)

    def stop(self):
        for p in (self.proc, self.driver):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def swarm(build, mode, port, clients, seconds, extra=None):
    args = [f"{build}/monitor/nut/nut_swarm", mode, str(port), str(clients), str(seconds)]
    if extra is not None:
        args.append(str(extra))
    out = subprocess.run(args, capture_output=True, text=True, timeout=seconds + 120).stdout
    return dict(kv.split("=", 1) for kv in out.split())


def measured(server, build, mode, clients, seconds, extra=None, sample_at=None):
    """Runs the swarm against one server; the server's CPU over the run, its peak and sampled RSS."""
    before = cpu_ms(server.pid)
    before_thread = thread_cpu_ms(server.pid, server.thread)
    rss_before = status_kib(server.pid, "VmRSS")
    started = time.monotonic()
    sampled = {}
    if sample_at is not None:
        def sample():
            time.sleep(sample_at)
            sampled["rss"] = status_kib(server.pid, "VmRSS")
        threading.Thread(target=sample, daemon=True).start()
    figures = swarm(build, mode, server.port, clients, seconds, extra)
    figures["process_cpu_ms"] = cpu_ms(server.pid) - before
    figures["cpu_ms"] = thread_cpu_ms(server.pid, server.thread) - before_thread
    figures["hwm_kib"] = status_kib(server.pid, "VmHWM")
    figures["rss_before_kib"] = rss_before
    figures["rss_during_kib"] = sampled.get("rss", 0)
    figures["started"] = started
    return figures


def make_cert(folder):
    cert, key = f"{folder}/cert.pem", f"{folder}/key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"],
                   check=True, capture_output=True)
    return cert, key


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--clients", default="50,200,1000,5000,10000")
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--long-seconds", type=int, default=60, help="for 10000 clients")
    ap.add_argument("--skip-upsd", action="store_true")
    a = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    sizes = [int(n) for n in a.clients.split(",") if n]
    print(f"# {time.strftime('%Y-%m-%d %H:%M')} on {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; "
          f"open-file limit {hard}")

    kestrin = Kestrin(a.build)
    upsd = None if a.skip_upsd else Upsd()
    rows = []
    idle_lines = []
    try:
        # First, while both servers are fresh: what idle connections add to their resident size.
        for name, server in (("Kestrin", kestrin), ("upsd", upsd)):
            if not server:
                continue
            i = measured(server, a.build, "idle", 10000, 6, sample_at=5)
            per = (i["rss_during_kib"] - i["rss_before_kib"]) * 1024 / 10000
            idle_lines.append(f"{name}: 10000 idle connections: resident {i['rss_before_kib'] / 1024:.1f} -> "
                              f"{i['rss_during_kib'] / 1024:.1f} MiB, {per:.0f} bytes per connection "
                              f"(held {i['held']})")
            time.sleep(3)
        for n in sizes:
            seconds = a.long_seconds if n >= 10000 else a.seconds
            k = measured(kestrin, a.build, "poll", n, seconds, 5000)
            late = kestrin.worst_late_ms(k["started"])
            u = measured(upsd, a.build, "poll", n, seconds, 5000) if upsd else None
            rows.append((n, seconds, k, late, u))
        print()
        if rows:
            print("| Clients (s) | Kestrin: held, missed polls, p99 answer, server thread CPU, latest refresh | "
                  "upsd: held, missed polls, p99 answer, server CPU | Kestrin CPU / upsd CPU |")
            print("|---|---|---|---|")
        for n, seconds, k, late, u in rows:
            core = k["cpu_ms"] / (seconds * 10)
            ks = (f"{k['held']}, {k['missed']}, {float(k['p99_ms']):.1f} ms, {k['cpu_ms']:.0f} ms "
                  f"({core:.1f} % of a core; whole process {k['process_cpu_ms']:.0f} ms), +{late:.0f} ms")
            us = (f"{u['held']}, {u['missed']}, {float(u['p99_ms']):.1f} ms, {u['cpu_ms']:.0f} ms "
                  f"({u['cpu_ms'] / (seconds * 10):.1f} % of a core)") if u else "-"
            ratio = f"{k['cpu_ms'] / u['cpu_ms']:.2f}" if u and u["cpu_ms"] > 0 else "-"
            print(f"| {n} ({seconds}) | {ks} | {us} | {ratio} |")

        print()
        for line in idle_lines:
            print(line)
        for name, server in (("Kestrin", kestrin), ("upsd", upsd)):
            if not server:
                continue
            p = measured(server, a.build, "pipeline", 16, 5, 32)
            answers = int(p["answers"])
            print(f"{name}: 16 pipelining clients, {answers} answers in 5 s: "
                  f"{p['cpu_ms'] * 1000 / max(1, answers):.1f} us of server CPU per answer")
        print(f"Kestrin peak resident over the whole run: {status_kib(kestrin.pid, 'VmHWM') / 1024:.1f} MiB; "
              f"upsd: {status_kib(upsd.pid, 'VmHWM') / 1024:.1f} MiB" if upsd else "")
    finally:
        kestrin.stop()
        if upsd:
            upsd.stop()

    folder = tempfile.mkdtemp(prefix="nut-tls-")
    try:
        cert, key = make_cert(folder)
        tls = Kestrin(a.build, ["--nut-cert", cert, "--nut-key", key])
        try:
            t = measured(tls, a.build, "tls", 1000, 20, 5000, sample_at=15)
            print(f"Kestrin: 1000 STARTTLS sessions polling every 5 s for 20 s: held {t['held']}, missed {t['missed']}, "
                  f"p99 {float(t['p99_ms']):.1f} ms, server CPU {t['cpu_ms']:.0f} ms (handshakes included), resident "
                  f"{t['rss_before_kib'] / 1024:.1f} -> {t['rss_during_kib'] / 1024:.1f} MiB "
                  f"({(t['rss_during_kib'] - t['rss_before_kib']) / 1000:.1f} KiB per session), libssl mapped: "
                  f"{maps(tls.pid, 'libssl')}")
        finally:
            tls.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for label, nut in (("without", False), ("with", True)):
        k = Kestrin(a.build, nut=nut)
        time.sleep(4)
        print(f"headless kestrin {label} --nut-listen: resident {status_kib(k.pid, 'VmRSS') / 1024:.1f} MiB, "
              f"maps QtNetwork: {maps(k.pid, 'libQt6Network')}, libssl: {maps(k.pid, 'libssl')}")
        k.stop()


if __name__ == "__main__":
    sys.exit(main())

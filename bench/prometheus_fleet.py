#!/usr/bin/env python3
"""The fleet: 50 headless kestrin monitors on simulators, one Prometheus scraping each every 2 s
for 2 minutes with the shipped rules. Every target stays up, no scrape fails, and the on-battery
alert fires for the one UPS whose mains fail and for no other. Prints the figures bench/README.md
keeps: scrapes, the slowest scrape, the monitors' peak resident memory and CPU.

    KESTRIN_BUILD_DIR=build bench/prometheus_fleet.py [--monitors 50] [--minutes 2]
"""
import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitor", "http", "tests", "prometheus"))
import kestrin_prometheus as kp  # noqa: E402


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--monitors", type=int, default=50)
    parser.add_argument("--minutes", type=float, default=2)
    args = parser.parse_args()
    if not kp.kestrin_has_http():
        print("prometheus_fleet: waiting for kestrin's --http-listen")
        return 77
    work = kp.workdir()
    failing = args.monitors // 3
    scenario = os.path.join(work, "mains-fail.scenario")
    with open(scenario, "w") as f:
        f.write("30 mains fail\n")
    monitors, prometheus = [], None
    problems = []
    try:
        for i in range(args.monitors):
            monitors.append(kp.Kestrin(work, f"ups{i:02d}", scenario if i == failing else None, nut=False))
        for m in monitors:
            m.wait_ready(60)
        cpu_before = {m.name: cpu_seconds(m.process.pid) for m in monitors}
        prometheus = kp.Prometheus(work, [m.target for m in monitors], "2s", kp.rules_file())
        started = time.monotonic()
        time.sleep(args.minutes * 60)
        window = f"{int(args.minutes * 60)}s"
        elapsed = time.monotonic() - started

        targets = prometheus.targets()
        down = [t["scrapeUrl"] for t in targets if t["health"] != "up"]
        if len(targets) != args.monitors or down:
            problems.append(f"{len(targets)} targets, down: {down}")
        failed = prometheus.query(f"count_over_time(up[{window}]) - sum_over_time(up[{window}])")
        failed_total = sum(failed.values())
        if failed_total:
            problems.append(f"{failed_total:.0f} failed scrapes")
        scrapes = sum(prometheus.query(f"count_over_time(up[{window}])").values())
        slowest = max(prometheus.query(f"max_over_time(scrape_duration_seconds[{window}])").values())
        alerts = sorted(a["labels"]["ups"] for a in prometheus.firing("UpsOnBattery"))
        if alerts != [f"ups{failing:02d}"]:
            problems.append(f"UpsOnBattery fired for {alerts}, expected only ups{failing:02d}")
        others = [a["labels"]["alertname"] for a in prometheus.api("alerts")["alerts"]
                  if a["labels"]["alertname"] != "UpsOnBattery"]
        if others:
            problems.append(f"other alerts: {others}")
        rss = [peak_rss_kib(m.process.pid) for m in monitors]
        cpu = [(cpu_seconds(m.process.pid) - cpu_before[m.name]) / elapsed * 100 for m in monitors]
        print(f"prometheus_fleet: {args.monitors} monitors, {elapsed:.0f} s, {scrapes:.0f} scrapes, "
              f"{failed_total:.0f} failed, slowest scrape {slowest * 1000:.1f} ms")
        print(f"prometheus_fleet: monitor peak resident {min(rss) / 1024:.1f}..{max(rss) / 1024:.1f} MiB, "
              f"CPU {min(cpu):.2f}..{max(cpu):.2f} % of a core")
        print(f"prometheus_fleet: UpsOnBattery firing for {alerts}")
        for p in problems:
            print("prometheus_fleet: FAILED:", p)
        return 1 if problems else 0
    finally:
        if prometheus:
            prometheus.stop()
        for m in monitors:
            m.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A real Prometheus scrapes a real kestrin every second: the values its query API gives equal
what the same monitor's NUT server tells upsc, the live text passes promtool, and a mains
failure in the simulator fires the on-battery alert."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrin_prometheus as kp  # noqa: E402

# NUT variable -> (metric, extra labels, factor from NUT's figure to the metric's).
SAME_READINGS = {
    "input.L1-N.voltage": ("ups_input_voltage_volts", {"line": "L1-N"}, 1),
    "input.L2-N.voltage": ("ups_input_voltage_volts", {"line": "L2-N"}, 1),
    "input.L3-N.voltage": ("ups_input_voltage_volts", {"line": "L3-N"}, 1),
    "output.L1-N.voltage": ("ups_output_voltage_volts", {"line": "L1-N"}, 1),
    "output.L2-N.voltage": ("ups_output_voltage_volts", {"line": "L2-N"}, 1),
    "output.L3-N.voltage": ("ups_output_voltage_volts", {"line": "L3-N"}, 1),
    "output.L1.power.percent": ("ups_output_load_ratio", {"line": "L1"}, 0.01),
    "output.L2.power.percent": ("ups_output_load_ratio", {"line": "L2"}, 0.01),
    "output.L3.power.percent": ("ups_output_load_ratio", {"line": "L3"}, 0.01),
    "battery.voltage": ("ups_battery_voltage_volts", {}, 1),
    "battery.charge": ("ups_battery_charge_ratio", {}, 0.01),
    "input.frequency": ("ups_input_frequency_hertz", {}, 1),
    "output.frequency": ("ups_output_frequency_hertz", {}, 1),
    "ups.load": ("ups_load_ratio", {}, 0.01),
    "ups.power.nominal": ("ups_power_nominal_volt_amperes", {}, 1),
    "battery.capacity": ("ups_battery_capacity_coulombs", {}, 3600),
}
FLAGS = ["OL", "OB", "LB", "BYPASS", "OFF", "OVER", "ALARM", "FSD"]
MAINS_FAIL_AT = 40  # seconds after the simulator starts: the comparisons run on a steady UPS first


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    if not (os.path.exists(kp.PROMETHEUS) and os.path.exists(kp.PROMTOOL) and shutil.which("upsc")):
        print("kestrin-test: skipped prometheus_scrape_test: Debian's prometheus and nut-client are needed")
        return 77
    if not kp.kestrin_has_http():
        print("kestrin-test: skipped prometheus_scrape_test: waiting for kestrin's --http-listen")
        return 77
    work = kp.workdir()
    scenario = os.path.join(work, "mains-fail.scenario")
    with open(scenario, "w") as f:
        f.write(f"{MAINS_FAIL_AT} mains fail\n")
    kestrin = prometheus = None
    try:
        kestrin = kp.Kestrin(work, "room1", scenario)
        kestrin.wait_ready()
        started = time.monotonic()

        # The live text in both formats, as the scrapers' Accept headers ask for them.
        status, headers, text = kestrin.metrics()
        check(headers.get("Content-Type", "").startswith("text/plain; version=0.0.4"), f"text format: {headers}")
        lint = subprocess.run([kp.PROMTOOL, "check", "metrics"], input=text, capture_output=True, text=True)
        check(lint.returncode == 0 and not (lint.stdout + lint.stderr).strip(),
              "promtool check metrics complains about the live text:\n" + lint.stdout + lint.stderr)
        _, headers, om = kestrin.metrics("application/openmetrics-text;version=1.0.0,text/plain;q=0.5")
        check(headers.get("Content-Type", "").startswith("application/openmetrics-text"), f"OpenMetrics: {headers}")
        check(om.endswith("# EOF\n"), "OpenMetrics text ends in # EOF")

        prometheus = kp.Prometheus(work, [kestrin.target], "1s", kp.rules_file())
        kp.wait_until("the target to be up", lambda: all(t["health"] == "up" for t in prometheus.targets())
                      and prometheus.targets(), 30)
        kp.wait_until("a scrape with the readings", lambda: prometheus.query('ups_input_voltage_volts{ups="room1"}'), 30)

        # The same moment: the simulator holds its readings steady until the mains fail.
        nut = kestrin.upsc()
        check(time.monotonic() - started < MAINS_FAIL_AT - 5, "the steady phase ran out before the comparison")
        for variable, (metric, labels, factor) in SAME_READINGS.items():
            selector = ",".join([f'ups="room1"'] + [f'{k}="{v}"' for k, v in labels.items()])
            got = prometheus.query(f"{metric}{{{selector}}}")
            check(len(got) == 1, f"{metric}{{{selector}}}: {len(got)} series in Prometheus")
            value = next(iter(got.values()))
            expected = float(nut[variable]) * factor
            check(abs(value - expected) < 1e-9, f"{metric}{{{selector}}} = {value}, upsc's {variable} gives {expected}")
        words = nut["ups.status"].split()
        for flag in FLAGS:
            got = prometheus.query(f'ups_status{{ups="room1",flag="{flag}"}}')
            check(list(got.values()) == [1.0 if flag in words else 0.0], f"ups_status {flag} = {got}, upsc says {words}")
        check(prometheus.query('ups_communicating{ups="room1"}') and
              list(prometheus.query('ups_communicating{ups="room1"}').values()) == [1.0], "ups_communicating is 1")
        check(list(prometheus.query('ups_info{ups="room1"}').values()) == [1.0], "ups_info is there")
        check(not prometheus.firing("UpsOnBattery"), "no on-battery alert before the mains fail")

        # The mains fail: the flag turns within a scrape or two, the alert after its `for`.
        kp.wait_until("ups_status OB to be 1",
                      lambda: list(prometheus.query('ups_status{ups="room1",flag="OB"}').values()) == [1.0],
                      MAINS_FAIL_AT + 20)
        check("OB" in kestrin.upsc()["ups.status"].split(), "upsc sees the UPS on battery too")
        alerts = kp.wait_until("the UpsOnBattery alert to fire", lambda: prometheus.firing("UpsOnBattery"), 60)
        check([a["labels"]["ups"] for a in alerts] == ["room1"], f"alerts: {alerts}")
        transfers = prometheus.query('ups_battery_transfers_total{ups="room1"}')
        check(list(transfers.values()) == [1.0], f"one transfer to battery counted: {transfers}")

        # Every scrape since the start succeeded, and none lost a sample.
        failed = prometheus.query("count_over_time(up[5m]) - sum_over_time(up[5m])")
        check(list(failed.values()) == [0.0], f"failed scrapes: {failed}")
        kept = prometheus.query("scrape_samples_scraped - scrape_samples_post_metric_relabeling")
        check(list(kept.values()) == [0.0], f"samples dropped: {kept}")
        print("prometheus_scrape_test: every check held")
        return 0
    finally:
        for process in (prometheus, kestrin):
            if process:
                process.stop()
        if os.environ.get("KESTRIN_KEEP_TEST_FILES"):
            print("files kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Dashboard figures in Debian's headless chromium: the page's weight (every asset it may
load, uncompressed), its first contentful paint on loopback, and the history chart drawn over a
year of minute rows made in the page.

usage: dashboard_bench.py --web BUILD/monitor/web [--url http://127.0.0.1:PORT/] [--runs N]
Without --url the built page is served as files by python's http.server (no API behind it:
the paint and the chart are the page's own work); with --url, a running kestrin serves it.
"""
import argparse
import functools
import http.server
import os
import statistics
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

YEAR_OF_MINUTES = """
const n = arguments[0], rows = new Array(n), start = Date.now() - n * 60000;
const names = ["input.L1-N.voltage", "input.L2-N.voltage", "input.L3-N.voltage", "output.L1-N.voltage",
  "output.L2-N.voltage", "output.L3-N.voltage", "battery.voltage", "output.L1.power.percent",
  "output.L2.power.percent", "output.L3.power.percent"];
for (let i = 0; i < n; i++) {
  const r = {time: new Date(start + i * 60000).toISOString(), kind: "minute", samples: 30,
             link: i % 20000 < 30 ? "lost" : "ok", "ups.status": i % 9000 < 60 ? "OB" : "OL"};
  if (r.link === "ok") for (let k = 0; k < names.length; k++) {
    const m = (k < 7 ? 220 : 35) + ((i * (k + 3)) % 11) - 5;
    r[names[k]] = {min: m - 2, mean: m, max: m + 2};
  }
  rows[i] = r;
}
const t0 = performance.now();
window.kestrinDrawChart(rows);
return performance.now() - t0;
"""


def page_weight(web):
    total = os.path.getsize(os.path.join(web, "index.html"))
    assets = os.path.join(web, "assets")
    for name in os.listdir(assets):
        if not name.endswith(".gz"):
            total += os.path.getsize(os.path.join(assets, name))
    return total


def browser():
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="kestrin-bench-")
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        o.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--web", required=True)
    p.add_argument("--url")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--rows", type=int, default=365 * 24 * 60)
    a = p.parse_args()
    url = a.url
    server = None
    if not url:
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=a.web)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/" % server.server_address[1]
    print("page weight, every asset uncompressed: %.1f KB" % (page_weight(a.web) / 1000))
    d = browser()
    try:
        paints = []
        for _ in range(a.runs):
            d.get("about:blank")
            d.get(url)
            fcp = None
            while fcp is None:
                fcp = d.execute_script(
                    "const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? e.startTime : null")
            paints.append(fcp)
        print("first contentful paint, ms: median %.0f, min %.0f, max %.0f over %d loads"
              % (statistics.median(paints), min(paints), max(paints), len(paints)))
        d.set_script_timeout(300)
        draws = [d.execute_script(YEAR_OF_MINUTES, a.rows) for _ in range(3)]
        print("history chart over %d minute rows, ms (rows to columns and first draw): median %.0f, min %.0f"
              % (a.rows, statistics.median(draws), min(draws)))
        print("  the chart's own figure, from its call to the end of uPlot's draw: %.0f ms"
              % d.execute_script("return window.kestrinChartDrawMs"))
        print("  of which folding the rows into the chart's columns: %.0f ms"
              % d.execute_script("return window.kestrinChartFoldMs"))
    finally:
        d.quit()
        if server:
            server.shutdown()


if __name__ == "__main__":
    main()

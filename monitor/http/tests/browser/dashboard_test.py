#!/usr/bin/python3
"""The dashboard in Debian's headless chromium, against the real kestrin with its built-in
simulator on loopback: what the page shows, how fast it follows the UPS, and that nothing
reaches the UPS without a login and its token.

usage: dashboard_test.py --kestrin PATH [unittest options]
"""
import argparse
import json
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

KESTRIN = None

# The window's captions the page must show.
INPUT_BAD = "交流输入异常"
COMM_BAD = "与UPS通讯异常"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=10.0, step=0.1):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(step)
    raise AssertionError("timed out after %.1f s waiting for %s (last: %r)" % (timeout, what, last))


class Monitor:
    """kestrin --headless --simulate SCENARIO --http-listen, in a folder of its own."""

    def __init__(self, scenario="", users=None, history=None, extra=()):
        self.dir = tempfile.TemporaryDirectory(prefix="kestrin-web-")
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        path = os.path.join(self.dir.name, "run.scenario")
        with open(path, "w") as f:
            f.write(scenario)
        args = [KESTRIN, "--headless", "--simulate", path, "--http-listen", "127.0.0.1:%d" % self.port,
                "--no-event-log", "--ups-name", "ups1", "--ups-mfr", "Acme", "--ups-model", "TP-30",
                "--ups-serial", "SN-42", "--ups-location", "Room B2"]
        # Always a store, if an empty one: the page asks for its history at once.
        args += ["--history", history or os.path.join(self.dir.name, "history.sqlite"), "--history-batch-seconds", "1"]
        if users:
            # The users file belongs to the NUT server's flags, which want it listening too.
            args += ["--nut-users", users, "--nut-listen", "127.0.0.1:%d" % free_port()]
        args += list(extra)
        env = dict(os.environ, XDG_STATE_HOME=self.dir.name, XDG_CONFIG_HOME=self.dir.name)
        self.log = open(os.path.join(self.dir.name, "kestrin.out"), "w+")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.started = time.monotonic()
        if "--http-login-required" in extra:
            # Nothing but the page and the login answers without one.
            wait_for("the HTTP listener", lambda: self.get_or_none("/api/v1/session"), timeout=15)
            return
        wait_for("the HTTP listener", lambda: self.get_or_none("/api/v1/ups"), timeout=15)
        # A new store is made at its first write: until then its history is not served.
        wait_for("the history store", lambda: self.get_or_none("/api/v1/ups/ups1/history?from=-1h"), timeout=15)

    def get_or_none(self, path):
        if self.proc.poll() is not None:
            self.log.seek(0)
            raise AssertionError("kestrin exited with %s:\n%s" % (self.proc.returncode, self.log.read()))
        try:
            return self.get(path)
        except (urllib.error.URLError, ConnectionError):  # HTTPError included
            return None

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as r:
            return json.loads(r.read())

    def post(self, path, headers=None, body=b""):
        """Status of a POST made outside any browser: a forger's request."""
        req = urllib.request.Request(self.base + path, data=body, method="POST", headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=5) as r:
                return r.status
        except urllib.error.HTTPError as e:
            return e.code

    def ups(self):
        return self.get("/api/v1/ups/ups1")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        self.dir.cleanup()


class Browser:
    def __init__(self, width=1280, height=900, lang="zh-CN"):
        self.profile = tempfile.TemporaryDirectory(prefix="kestrin-chromium-")
        o = webdriver.ChromeOptions()
        o.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + self.profile.name, "--window-size=%d,%d" % (width, height),
                  "--lang=" + lang):
            o.add_argument(a)
        o.add_experimental_option("prefs", {"intl.accept_languages": lang})
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        self.console = []

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def open(self, url):
        self.d.get(url)
        wait_for("the page's first reading", lambda: self.js("return document.title.includes('ups1')"))

    def indicators(self):
        return self.js("return [...document.querySelectorAll('#indicators li')]"
                       ".map(e => [e.dataset.indicator, e.className, e.textContent])")

    def values(self):
        return self.js("return Object.fromEntries([...document.querySelectorAll('[data-v]')]"
                       ".map(e => [e.dataset.v, e.textContent]))")

    def log_lines(self):
        return self.js("return [...document.querySelectorAll('#log li')].map(e => e.textContent)")

    def errors(self):
        self.console += self.d.get_log("browser")
        return [e for e in self.console if e["level"] == "SEVERE"]

    def foreign_requests(self, origin):
        urls = self.js("return performance.getEntriesByType('resource').map(e => e.name)"
                       ".concat(performance.getEntriesByType('navigation').map(e => e.name))")
        return [u for u in urls if not u.startswith(origin + "/")]

    def close(self):
        self.d.quit()
        self.profile.cleanup()


def make_users(folder):
    """A users file with an operator who may do all and a viewer who may run nothing."""
    path = os.path.join(folder, "users")
    for entry in ("admin\nall\nadmin-pw-1\nadmin-pw-1\n", "viewer\n-\nviewer-pw-1\nviewer-pw-1\n"):
        done = subprocess.run([KESTRIN, "--hash-password", "--nut-users", path], input=entry.encode(),
                              capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr.decode()
    return path


class ReadingsAndChanges(unittest.TestCase):
    """One monitor whose simulated mains fail and whose UPS later falls silent."""

    MAINS_FAIL_AT = 14
    SILENT_AT = 30

    @classmethod
    def setUpClass(cls):
        cls.monitor = Monitor("%d mains fail\n%d mains ok\n%d silent 30\n"
                              % (cls.MAINS_FAIL_AT, cls.MAINS_FAIL_AT + 8, cls.SILENT_AT))
        cls.browser = Browser()
        cls.browser.open(cls.monitor.base + "/")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.monitor.close()

    def test_1_readings_equal_the_api(self):
        def same():
            api = self.monitor.ups()["variables"]
            shown = self.browser.values()
            names = [n for n in shown if n in api]
            return len(names) >= 15 and all(shown[n] == str(api[n]) for n in names)
        wait_for("the page's figures to equal the API's", same, timeout=6)
        ind = self.browser.indicators()
        self.assertEqual(len(ind), 6)
        self.assertTrue(all(c == "ok" for _, c, _ in ind), ind)
        self.assertIn("Acme", self.browser.js("return document.getElementById('identity').textContent"))
        self.assertEqual(self.browser.js("return document.documentElement.lang"), "zh-CN")

    def test_2_mains_failure_within_3_s(self):
        def api_on_battery():
            return "OB" in (self.monitor.ups().get("status") or "")
        wait_for("the API to report the mains failure", api_on_battery, timeout=self.MAINS_FAIL_AT + 10, step=0.05)
        seen_at = time.monotonic()

        def page_changed():
            picture = self.browser.js("return document.getElementById('diagram').dataset.picture")
            ind = dict((i, (c, t)) for i, c, t in self.browser.indicators())
            logged = [l for l in self.browser.log_lines() if "输入电压异常" in l]
            # The scenario fails the mains once: its line, whenever the stream brought it.
            return (picture.startswith("Invert") and ind["input"] == ("bad", INPUT_BAD)
                    and len(logged) >= 1 and "OB" in self.browser.d.title)
        wait_for("diagram, indicator and log to show the mains failure", page_changed, timeout=3, step=0.05)
        self.assertLess(time.monotonic() - seen_at, 3.0)

    def test_3_lost_ups_shows_as_lost(self):
        wait_for("the API to report the lost UPS", lambda: not self.monitor.ups()["communicating"],
                 timeout=self.SILENT_AT + 20)

        def lost_on_page():
            ind = dict((i, (c, t)) for i, c, t in self.browser.indicators())
            return ind["comm"] == ("bad", COMM_BAD) and all(c == "unknown" for i, (c, _) in ind.items() if i != "comm")
        wait_for("the page to show the UPS as lost", lost_on_page, timeout=6)
        # No stale normal anywhere: no green lamp, no reading, a title that says lost.
        self.assertFalse([i for i in self.browser.indicators() if i[1] == "ok"])
        shown = self.browser.values()
        for name in ("input.L1-N.voltage", "output.L1-N.voltage", "battery.voltage", "output.L1.power.percent"):
            self.assertEqual(shown[name], "—", name)
        self.assertIn("通讯异常", self.browser.d.title)
        banners = self.browser.js("return ['comm-banner', 'server-banner'].map(id => "
                                  "[id, document.getElementById(id).hidden, document.getElementById(id).textContent])")
        # One of them says the readings are not current (the stream may be reconnecting meanwhile).
        self.assertFalse(banners[0][1] and banners[1][1], banners)

    def test_4_no_console_error_and_nothing_leaves_the_origin(self):
        self.assertEqual(self.browser.errors(), [])
        self.assertEqual(self.browser.foreign_requests(self.monitor.base), [])


def log_in(b, user, password):
    wait_for("the login form", lambda: b.js("return !document.getElementById('login').hidden"))
    for name, text in (("user", user), ("password", password)):
        field = b.d.find_element("css selector", "#login input[name=%s]" % name)
        field.clear()
        field.send_keys(text)
    b.d.find_element("css selector", "#login button[type=submit]").click()
    wait_for("the login", lambda: b.js("return document.getElementById('who').textContent.includes(arguments[0])", user))


class CommandsAndLogins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="kestrin-users-")
        cls.monitor = Monitor("", users=make_users(cls.folder.name))
        cls.browser = Browser()
        cls.browser.open(cls.monitor.base + "/")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.monitor.close()
        cls.folder.cleanup()

    def login(self, user, password):
        log_in(self.browser, user, password)

    def logout(self):
        self.browser.d.find_element("id", "logout").click()
        wait_for("the logout", lambda: self.browser.js("return document.getElementById('logout').hidden"))

    def session_cookie(self):
        c = self.browser.d.get_cookie("kestrin_session")
        return c and c["value"]

    def ups_off(self):
        return "OFF" in (self.monitor.ups().get("status") or "")

    def test_1_forged_requests_are_refused(self):
        self.login("admin", "admin-pw-1")
        cookie = self.session_cookie()
        self.assertTrue(cookie)
        path = "/api/v1/ups/ups1/commands/load.off"
        # A cross-site form or script carries the cookie but cannot read the token.
        self.assertEqual(self.monitor.post(path, {"Cookie": "kestrin_session=" + cookie}), 403)
        self.assertEqual(self.monitor.post(path, {"Cookie": "kestrin_session=" + cookie, "X-CSRF-Token": "guess"}), 403)
        self.assertIn(self.monitor.post(path), (401, 403))
        self.assertIn(self.monitor.post(path, {"X-CSRF-Token": "guess"}), (401, 403))
        # Nothing reached the UPS: it stays on over several polls.
        time.sleep(5)
        self.assertFalse(self.ups_off())
        self.logout()

    def test_2_viewer_cannot_send_a_command(self):
        b = self.browser
        self.assertEqual(b.js("return document.querySelectorAll('#commands button').length"), 0)
        self.login("viewer", "viewer-pw-1")
        self.assertEqual(b.js("return document.querySelectorAll('#commands button').length"), 0)
        token = b.js("return fetch('/api/v1/session').then(r => r.json()).then(s => s.csrf)")
        # Even with the session's own token the users file says no.
        status = b.js("return fetch('/api/v1/ups/ups1/commands/load.off', {method: 'POST', "
                      "headers: {'X-CSRF-Token': arguments[0]}}).then(r => r.status)", token)
        self.assertEqual(status, 403)
        self.logout()
        # The browser itself logs the refused fetch as an error: that one was asked for.
        b.d.get_log("browser")
        b.console.clear()
        time.sleep(3)
        self.assertFalse(self.ups_off())

    def test_3_login_command_logout(self):
        b = self.browser
        self.login("admin", "admin-pw-1")
        cookie = b.d.get_cookie("kestrin_session")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie.get("sameSite"), "Strict")
        self.assertIsNone(b.js("return document.cookie.match(/kestrin_session/)"))
        b.d.find_element("css selector", "#commands button[data-command='load.off']").click()
        wait_for("the confirmation", lambda: b.js("return document.getElementById('confirm').open"))
        self.assertIn("UPS", b.js("return document.getElementById('confirm-text').textContent"))
        b.d.find_element("id", "confirm-yes").click()
        wait_for("the command to be accepted", lambda: b.js("return document.getElementById('command-result').textContent.includes('已发送')"))
        wait_for("the simulated UPS to switch its output off", self.ups_off, timeout=10)
        b.d.find_element("css selector", "#commands button[data-command='load.on']").click()
        wait_for("the simulated UPS to come back on", lambda: not self.ups_off(), timeout=15)
        self.logout()
        self.assertEqual(b.js("return document.querySelectorAll('#commands button').length"), 0)
        # The old cookie is worth nothing now.
        self.assertIn(self.monitor.post("/api/v1/ups/ups1/commands/load.off",
                                        {"Cookie": "kestrin_session=" + cookie["value"]}), (401, 403))
        self.assertEqual(b.errors(), [])

    def test_4_timed_shutdown_confirmed_then_done(self):
        b = self.browser
        self.login("admin", "admin-pw-1")
        wait_for("the timed shutdown form", lambda: b.js("return !document.getElementById('schedule').hidden"))
        b.d.find_element("css selector", "#schedule input[value=after]").click()
        b.d.find_element("css selector", "#schedule input[name=entry]").send_keys("00:00:04")
        b.d.find_element("css selector", "#schedule button[type=submit]").click()
        wait_for("the confirmation", lambda: b.js("return document.getElementById('confirm').open"))
        self.assertIn("00:00:04", b.js("return document.getElementById('confirm-text').textContent"))
        b.d.find_element("id", "confirm-yes").click()
        wait_for("the schedule's answer", lambda: b.js("return document.getElementById('command-result').textContent"))
        self.assertNotIn("拒绝", b.js("return document.getElementById('command-result').textContent"))
        # The schedule is checked every 15 s, as the window's is.
        wait_for("the simulated UPS to switch its output off", self.ups_off, timeout=30)
        b.d.find_element("css selector", "#commands button[data-command='load.on']").click()
        wait_for("the simulated UPS to come back on", lambda: not self.ups_off(), timeout=15)
        self.logout()
        self.assertEqual(b.errors(), [])


class LoginRequired(unittest.TestCase):
    def test_nothing_shows_before_a_login_and_nothing_stays_after_it(self):
        folder = tempfile.TemporaryDirectory(prefix="kestrin-users-")
        monitor = Monitor("", users=make_users(folder.name), extra=["--http-login-required"])
        b = Browser()
        asked_ups = "return performance.getEntriesByType('resource').filter(e => e.name.includes('/api/v1/ups')).length"
        try:
            b.d.get(monitor.base + "/")
            wait_for("the login form", lambda: b.js("return !document.getElementById('login').hidden"))
            self.assertIn("登录后可查看", b.js("return document.getElementById('login-note').textContent"))
            time.sleep(2)
            # The page did not try the UPS's routes and say the server was lost: it waits for a login.
            self.assertEqual(b.js(asked_ups), 0)
            self.assertNotIn("ups1", b.d.title)
            self.assertEqual(monitor.get_or_none("/api/v1/ups/ups1"), None)
            log_in(b, "viewer", "viewer-pw-1")
            wait_for("the readings after the login", lambda: b.js("return document.title.includes('ups1')")
                     and b.values().get("input.L1-N.voltage", "").strip() not in ("", "—"))
            b.d.find_element("id", "logout").click()
            wait_for("the page without the session", lambda: b.js("return !document.getElementById('login').hidden"
                                                                   " && !document.title.includes('ups1')"))
            self.assertEqual(b.js(asked_ups), 0)
            self.assertEqual(b.errors(), [])
        finally:
            b.close()
            monitor.close()
            folder.cleanup()


class RoomOverview(unittest.TestCase):
    def test_overview_marks_the_lost_ups_and_drills_into_one(self):
        folder = tempfile.TemporaryDirectory(prefix="kestrin-room-")
        port = free_port()
        quiet = os.path.join(folder.name, "quiet.scenario")
        silent = os.path.join(folder.name, "silent.scenario")
        with open(quiet, "w") as f:
            f.write("")
        with open(silent, "w") as f:
            f.write("4 silent 600\n")
        config = os.path.join(folder.name, "kestrin.conf")
        with open(config, "w") as f:
            f.write("poll-ms = 500\nrefresh-ms = 500\nno-event-log = yes\nhistory = %s\nhistory-batch-seconds = 1\n"
                    "http-listen = 127.0.0.1:%d\n[ups hall]\nsimulate = %s\n[ups annex]\nsimulate = %s\n"
                    % (os.path.join(folder.name, "history.sqlite"), port, quiet, silent))
        log = open(os.path.join(folder.name, "kestrin.out"), "w+")
        proc = subprocess.Popen([KESTRIN, "--headless", "--config", config], stdout=log, stderr=subprocess.STDOUT)
        base = "http://127.0.0.1:%d" % port
        b = None
        try:
            def listed():
                try:
                    with urllib.request.urlopen(base + "/api/v1/ups", timeout=5) as r:
                        return json.loads(r.read())["ups"]
                except (urllib.error.URLError, ConnectionError):
                    return None
            wait_for("both UPSes listed, annex silent", lambda: (lambda u: u and len(u) == 2 and u[0]["communicating"]
                                                                 and not u[1]["communicating"])(listed()), timeout=30)
            b = Browser()
            b.d.get(base + "/")
            rows = "return [...document.querySelectorAll('#overview tr')].map(r => [r.dataset.ups, r.className])"
            wait_for("the overview", lambda: b.js(rows) == [["hall", "ok"], ["annex", "bad"]])
            self.assertIn("⚠ 1", b.d.title)
            self.assertTrue(b.js("return document.getElementById('readings').hidden"))
            load = b.js("return document.querySelector('#overview tr[data-ups=hall] td:nth-child(3)').textContent")
            self.assertRegex(load, r"^\d+(\.\d+)? %$")
            b.d.find_element("css selector", "#overview tr[data-ups=hall] a").click()
            wait_for("hall's own page", lambda: b.js("return document.title.startsWith('hall')"))
            self.assertFalse(b.js("return document.getElementById('to-overview').hidden"))
            self.assertFalse(b.js("return document.getElementById('readings').hidden"))
            # Each UPS's chart reads its own rows: back to the room, then into the silent one.
            wait_for("hall's chart", lambda: b.js("return !!document.querySelector('#chart canvas')")
                     and "/ups/hall/history" in b.js("return document.getElementById('csv').href"))
            b.d.find_element("css selector", "#to-overview a").click()
            wait_for("the overview again", lambda: b.js("return !document.getElementById('overview-box').hidden")
                     and [u for u, _ in b.js(rows)] == ["hall", "annex"])
            b.d.find_element("css selector", "#overview tr[data-ups=annex] a").click()
            wait_for("annex's own page", lambda: b.js("return document.title.startsWith('annex')"))
            wait_for("annex's chart", lambda: b.js("return !!document.querySelector('#chart canvas')")
                     and "/ups/annex/history" in b.js("return document.getElementById('csv').href"))
            with urllib.request.urlopen(base + "/api/v1/ups/annex/history?from=-1h&to=now", timeout=5) as r:
                annex_rows = json.loads(r.read())["rows"]
            # Silent since its fourth second: its newest rows are of a lost link, not hall's readings.
            self.assertTrue(annex_rows, "annex has rows of its own")
            self.assertNotEqual(annex_rows[-1]["link"], "ok", annex_rows[-3:])
            self.assertNotIn("input.L1-N.voltage", annex_rows[-1])
            self.assertEqual(b.errors(), [])
        finally:
            if b:
                b.close()
            proc.terminate()
            proc.wait(10)
            log.close()
            folder.cleanup()


def seed_day_of_history(kestrin_history):
    """A day of minute rows, with an hour of mains failure and a quarter of an hour lost."""
    db = sqlite3.connect(kestrin_history)
    columns = [r[1] for r in db.execute("PRAGMA table_info(minutes)")]
    # The rows are the one UPS's that made the store.
    ups = db.execute("SELECT id FROM ups ORDER BY id LIMIT 1").fetchone()[0]
    now_min = int(time.time() // 60) * 60
    values = {"bv": 405, "bi": 10, "vi": 220, "vo": 220, "io": 35, "fi": 50, "fo": 50, "ah": 100, "kva": 30}
    rows = []
    for m in range(24 * 60, 0, -1):
        t = (now_min - m * 60) * 1000
        lost = 600 <= m < 615
        on_battery = 300 <= m < 360
        row = {"ups": ups, "t": t, "samples": 30, "link": 2 if lost else 1, "conditions": 1 if on_battery else 0}
        for c in columns:
            base = c.rsplit("_", 1)[0]
            if c in row or base == c:
                continue
            key = base.rstrip("012")
            v = values.get(key)
            if lost or v is None:
                row[c] = None
            elif c.endswith("_n"):
                row[c] = 30
            elif c.endswith("_min"):
                row[c] = v - 2
            elif c.endswith("_max"):
                row[c] = v + 2
            else:
                row[c] = v + (m % 5)
        rows.append(row)
    names = list(rows[0])
    db.executemany("INSERT OR REPLACE INTO minutes(%s) VALUES(%s)" % (",".join(names), ",".join("?" * len(names))),
                   [[r[n] for n in names] for r in rows])
    db.commit()
    db.close()
    return len(rows)


class HistoryChart(unittest.TestCase):
    def test_chart_draws_a_day(self):
        folder = tempfile.TemporaryDirectory(prefix="kestrin-history-")
        path = os.path.join(folder.name, "history.sqlite")
        # The monitor makes the store; the rows go in while it is stopped.
        Monitor("", history=path).close()
        seed_day_of_history(path)
        monitor = Monitor("", history=path)
        browser = Browser()
        try:
            browser.open(monitor.base + "/")
            api_rows = len(monitor.get("/api/v1/ups/ups1/history?from=-1d&to=now")["rows"])
            self.assertGreaterEqual(api_rows, 24 * 60 - 5)
            wait_for("the chart", lambda: browser.js("return !!document.querySelector('#chart canvas')"))
            drawn = browser.js("return window.kestrinChartDrawMs")
            self.assertIsNotNone(drawn)
            # The seeded day shows as lines, with its failure and its loss shaded.
            painted = browser.js("""
                const c = document.querySelector('#chart canvas');
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                let ink = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ink++;
                return ink;""")
            self.assertGreater(painted, 5000)
            self.assertIn("format=csv", browser.js("return document.getElementById('csv').href"))
            self.assertEqual(browser.errors(), [])
            self.assertEqual(browser.foreign_requests(monitor.base), [])
        finally:
            browser.close()
            monitor.close()
            folder.cleanup()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrin", required=True)
    args, rest = parser.parse_known_args()
    KESTRIN = args.kestrin
    help_text = subprocess.run([KESTRIN, "--help"], capture_output=True, text=True).stdout
    if "--http-listen" not in help_text:
        print("kestrin-test: skipped dashboard browser tests: this kestrin has no HTTP listener (--http-listen)")
        sys.exit(0)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

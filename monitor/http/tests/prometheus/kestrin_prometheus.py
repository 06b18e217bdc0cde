"""Real kestrin monitors and a private Prometheus on loopback, for the scrape test and the fleet
benchmark. Standard library only; every process started here is ended by its own handle."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

PROMETHEUS = "/usr/bin/prometheus"
PROMTOOL = "/usr/bin/promtool"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, condition, timeout):
    """Polls `condition` until it returns something true; fails naming `what` at the deadline."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except (OSError, ValueError, KeyError) as e:  # not up yet
            last = e
        time.sleep(0.2)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}" + (f" (last error: {last})" if last else ""))


def http_get(url, headers=None, timeout=5):
    request = urllib.request.Request(url, headers=headers or {})
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        return reply.status, dict(reply.headers), reply.read().decode("utf-8")


def kestrin_program():
    build = os.environ.get("KESTRIN_BUILD_DIR")
    if not build:
        raise SystemExit("KESTRIN_BUILD_DIR is not set: run this under ctest, or set it to the build folder")
    return os.path.join(build, "monitor", "kestrin")


def kestrin_has_http():
    """The HTTP face is a flag of the program; before it lands the Prometheus tests wait."""
    out = subprocess.run([kestrin_program(), "--help"], capture_output=True, text=True, timeout=30)
    return "--http-listen" in out.stdout + out.stderr


class Kestrin:
    """One headless monitor on a simulator, serving /metrics (and NUT, for upsc)."""

    def __init__(self, workdir, name, scenario=None, nut=True):
        self.name = name
        self.http_port = free_port()
        self.nut_port = free_port() if nut else None
        args = [kestrin_program(), "--headless", "--simulate"]
        if scenario:
            args.append(scenario)
        args += ["--poll-ms", "500", "--refresh-ms", "500", "--ups-name", name,
                 "--http-listen", f"127.0.0.1:{self.http_port}"]
        if nut:
            args += ["--nut-listen", f"127.0.0.1:{self.nut_port}"]
        self.log = open(os.path.join(workdir, f"kestrin-{name}.log"), "w")
        env = dict(os.environ)
        # Nothing a test does touches the user's real settings or history.
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            env[key] = os.path.join(workdir, f"{name}-{key.lower()}")
            os.makedirs(env[key], exist_ok=True)
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    @property
    def target(self):
        return f"127.0.0.1:{self.http_port}"

    def metrics(self, accept=None):
        return http_get(f"http://{self.target}/metrics", {"Accept": accept} if accept else None)

    def wait_ready(self, timeout=30):
        def ready():
            if self.process.poll() is not None:
                raise AssertionError(f"kestrin {self.name} exited with {self.process.returncode}")
            status, _, body = self.metrics()
            return status == 200 and 'ups_communicating{ups="%s"} 1' % self.name in body
        wait_until(f"kestrin {self.name} to serve a communicating UPS at /metrics", ready, timeout)

    def upsc(self):
        """Every variable as the NUT server serves it, by the real upsc."""
        out = subprocess.run(["upsc", f"{self.name}@127.0.0.1:{self.nut_port}"], capture_output=True, text=True,
                             timeout=10, check=True)
        values = {}
        for line in out.stdout.splitlines():
            key, _, value = line.partition(": ")
            values[key] = value
        return values

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Prometheus:
    """A private Prometheus: its own data folder, loopback only, the shipped rules loaded."""

    def __init__(self, workdir, targets, scrape_interval, rules):
        self.port = free_port()
        self.data = os.path.join(workdir, "prometheus-data")
        config = os.path.join(workdir, "prometheus.yml")
        rules_copy = os.path.join(workdir, "ups.rules.yml")
        shutil.copy(rules, rules_copy)
        with open(config, "w") as f:
            f.write("global:\n"
                    f"  scrape_interval: {scrape_interval}\n"
                    f"  scrape_timeout: {scrape_interval}\n"
                    f"  evaluation_interval: {scrape_interval}\n"
                    f"rule_files: ['{rules_copy}']\n"
                    "scrape_configs:\n"
                    "  - job_name: kestrin\n"
                    "    static_configs:\n"
                    f"      - targets: {json.dumps(targets)}\n")
        check = subprocess.run([PROMTOOL, "check", "config", config], capture_output=True, text=True)
        if check.returncode != 0:
            raise AssertionError("promtool rejects the test's configuration:\n" + check.stdout + check.stderr)
        self.log = open(os.path.join(workdir, "prometheus.log"), "w")
        self.process = subprocess.Popen(
            [PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={self.data}",
             f"--web.listen-address=127.0.0.1:{self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_until("Prometheus to be ready", lambda: http_get(f"http://127.0.0.1:{self.port}/-/ready")[0] == 200, 60)

    def api(self, path, **params):
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}"
        if params:
            url += "?" + urllib.parse.urlencode(params)
        _, _, body = http_get(url, timeout=30)
        reply = json.loads(body)
        if reply.get("status") != "success":
            raise AssertionError(f"Prometheus answered {path} with {body}")
        return reply["data"]

    def query(self, expr):
        """{labels as a frozenset: value} of an instant vector."""
        return {frozenset(r["metric"].items()): float(r["value"][1]) for r in self.api("query", query=expr)["result"]}

    def targets(self):
        return self.api("targets")["activeTargets"]

    def firing(self, alertname):
        return [a for a in self.api("alerts")["alerts"] if a["labels"].get("alertname") == alertname
                and a["state"] == "firing"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def rules_file():
    source = os.environ.get("KESTRIN_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "..")
    return os.path.join(source, "share", "kestrin", "prometheus", "ups.rules.yml")


def workdir():
    return tempfile.mkdtemp(prefix="kestrin-prometheus-")

#!/usr/bin/python3
"""One viewer every 2 s, side by side in one run: Kestrin's own dashboard against NUT's
upsstats.cgi under lighttpd, both showing the same UPS (the simulator behind Kestrin, which also
serves it to the CGI over the NUT protocol). Each viewer is a real headless chromium: the
dashboard holds its event stream; upsstats.cgi reloads itself every 2 s with its images.

Server CPU: for Kestrin, the HTTP face's thread (kestrin-http, its scheduler run time in ns);
for NUT, lighttpd and every CGI process it starts, in a cpuacct cgroup of their own (the
CGIs' connections to Kestrin's NUT server are counted on Kestrin's side under kestrin-nut).

usage (root, Debian's nut-cgi, lighttpd, chromium and chromium-driver installed):
  KESTRIN_BUILD_DIR=build bench/web/nutcgi_side_by_side.py [--seconds 120]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CGROUP_ROOT = "/sys/fs/cgroup/cpuacct"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def browser(profile):
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        o.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def thread_ns(pid, name):
    """Run time in ns of the process's threads called `name` (all threads when None)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                comm = f.read().strip()
            if name is None or comm == name:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def cgroup_ns(group):
    with open(os.path.join(group, "cpuacct.usage")) as f:
        return int(f.read())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--seconds", type=int, default=120)
    a = p.parse_args()
    build = os.environ.get("KESTRIN_BUILD_DIR", "build")
    kestrin = os.path.join(build, "monitor", "kestrin")
    for need in (kestrin, "/usr/lib/cgi-bin/nut/upsstats.cgi", "/usr/sbin/lighttpd", "/usr/bin/chromedriver"):
        if not os.path.exists(need):
            sys.exit("missing %s (build kestrin; apt-get install nut-cgi lighttpd chromium chromium-driver)" % need)
    work = tempfile.mkdtemp(prefix="kestrin-nutcgi-")
    nut_port, http_port, cgi_port = free_port(), free_port(), free_port()
    group = os.path.join(CGROUP_ROOT, "kestrin-nutcgi-%d" % os.getpid())
    procs, drivers = [], []
    try:
        mon = subprocess.Popen([kestrin, "--headless", "--simulate", "--no-history", "--no-event-log",
                                "--nut-listen", "127.0.0.1:%d" % nut_port, "--http-listen", "127.0.0.1:%d" % http_port],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(mon)

        # NUT's CGI reads its hosts and templates from NUT_CONFPATH.
        conf = os.path.join(work, "nut")
        os.makedirs(conf)
        for name in ("upsstats.html", "upsstats-single.html"):
            shutil.copy(os.path.join("/etc/nut", name), conf)
        with open(os.path.join(conf, "hosts.conf"), "w") as f:
            f.write('MONITOR ups@127.0.0.1:%d "Kestrin simulator"\n' % nut_port)
        with open(os.path.join(work, "lighttpd.conf"), "w") as f:
            f.write("""server.modules = ("mod_alias", "mod_cgi", "mod_setenv", "mod_accesslog")
accesslog.filename = "%s/access.log"
server.document-root = "/usr/share/nut/www"
server.port = %d
server.bind = "127.0.0.1"
server.pid-file = "%s/lighttpd.pid"
server.errorlog = "%s/error.log"
alias.url = ("/cgi-bin/nut/" => "/usr/lib/cgi-bin/nut/")
cgi.assign = (".cgi" => "")
setenv.add-environment = ("NUT_CONFPATH" => "%s")
""" % (work, cgi_port, work, work, conf))
        os.makedirs(group)
        web = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", os.path.join(work, "lighttpd.conf")],
                               preexec_fn=lambda: open(os.path.join(group, "cgroup.procs"), "w").write(str(os.getpid())))
        procs.append(web)
        if not (wait_port(http_port) and wait_port(cgi_port) and wait_port(nut_port)):
            sys.exit("a server did not start")
        time.sleep(3)

        for i in range(2):
            profile = os.path.join(work, "profile%d" % i)
            os.makedirs(profile)
            drivers.append(browser(profile))
        kestrin_view, cgi_view = drivers
        kestrin_view.get("http://127.0.0.1:%d/" % http_port)
        cgi_view.get("http://127.0.0.1:%d/cgi-bin/nut/upsstats.cgi?host=ups@127.0.0.1:%d&refresh=2" % (cgi_port, nut_port))
        time.sleep(5)  # both pages loaded and steady

        def cgi_runs():
            with open(os.path.join(work, "access.log")) as f:
                return sum(1 for line in f if ".cgi" in line)
        runs0 = cgi_runs()
        k_http0, k_all0, k_nut0, cgi0 = (thread_ns(mon.pid, "kestrin-http"), thread_ns(mon.pid, None),
                                         thread_ns(mon.pid, "kestrin-nut"), cgroup_ns(group))
        t0 = time.time()
        time.sleep(a.seconds)
        elapsed = time.time() - t0
        k_http, k_all, k_nut, cgi = (thread_ns(mon.pid, "kestrin-http") - k_http0, thread_ns(mon.pid, None) - k_all0,
                                     thread_ns(mon.pid, "kestrin-nut") - k_nut0, cgroup_ns(group) - cgi0)
        runs = cgi_runs() - runs0
        # What each viewer showed at the end, so a page that broke is not counted as cheap.
        kestrin_title = kestrin_view.title
        cgi_text = cgi_view.find_element("tag name", "body").text
        per_min = 60.0 / elapsed
        print("one viewer every 2 s for %.0f s" % elapsed)
        print("%-52s %10.1f ms CPU a minute" % ("Kestrin HTTP face (kestrin-http thread)", k_http / 1e6 * per_min))
        print("%-52s %10.1f ms CPU a minute" % ("lighttpd + upsstats.cgi/upsimage.cgi processes", cgi / 1e6 * per_min))
        print("%-52s %10.1f ms CPU a minute" % ("  Kestrin's NUT server answering the CGIs", k_nut / 1e6 * per_min))
        print("%-52s %10.1f ms CPU a minute" % ("  whole Kestrin process (poll, simulator, faces)", k_all / 1e6 * per_min))
        print("CGI runs (the page and its images) in the stretch: %d, %.1f ms each" % (runs, cgi / 1e6 / runs if runs else 0))
        print("ratio Kestrin / NUT's CGI: %.3f" % (k_http / cgi if cgi else float("nan")))
        print("dashboard title at the end: %s" % kestrin_title)
        print("upsstats.cgi shows the UPS: %s" % ("Kestrin simulator" in cgi_text or "ups@" in cgi_text))
    finally:
        for d in drivers:
            d.quit()
        for proc in procs:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        if os.path.isdir(group):
            time.sleep(0.5)
            os.rmdir(group)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A storm of TLS handshakes against a monitor while plain clients poll it, two builds side by side
in one run (say main and this branch), each monitor headless on its own simulator:

  1. NUT: 500 plain clients ask ups.status every 2 s; 8 s in, 1 000 clients say STARTTLS at once
     (and poll inside TLS every 5 s). The plain clients' p99 and missed polls are the result.
  2. HTTPS (a build with --http-cert only): the same plain NUT clients, 50 HTTPS clients kept alive
     asking /api/v1/ups/ups every 2 s, and 8 s in 1 000 new HTTPS clients at once.
  3. Peak resident of `--headless --http-listen` without and with --http-cert, idle for 10 s.

  bench/tls_handshakes.py BEFORE_BUILD AFTER_BUILD [rsa|ec]

The swarm of NUT clients is the after build's nut_swarm for both. Loopback only; run as root (the
open-file limit is raised to its hard limit).
"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def figures(text):
    return dict(part.split("=", 1) for part in text.split() if "=" in part)


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def maps(pid, name):
    with open(f"/proc/{pid}/maps") as f:
        return any(name in line for line in f)


# CPU seconds by thread name (threads of one name added up): which thread did the crypto.
def thread_cpu(pid):
    hz = os.sysconf("SC_CLK_TCK")
    used = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            used[name] = used.get(name, 0) + (int(fields[11]) + int(fields[12])) / hz
        except OSError:
            pass
    return ", ".join(f"{name} {seconds:.2f} s" for name, seconds in sorted(used.items(), key=lambda kv: -kv[1])
                     if seconds >= 0.01)


def make_cert(folder, kind):
    cert, key = f"{folder}/cert.pem", f"{folder}/key.pem"
    new_key = ["-newkey", "rsa:2048"] if kind == "rsa" else ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    subprocess.run(["openssl", "req", "-x509", *new_key, "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                    "-subj", "/CN=localhost"], check=True, capture_output=True)
    return cert, key


def kestrin(build, args):
    process = subprocess.Popen([f"{build}/monitor/kestrin", "--headless", "--simulate", "--no-history",
                                "--no-event-log", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(2)
    if process.poll() is not None:
        raise SystemExit(f"{build}: kestrin did not start: {process.stderr.read()}")
    return process


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()


def storm(build, swarm, cert, key, https):
    nut_port, http_port = free_port(), free_port()
    args = ["--nut-listen", f"127.0.0.1:{nut_port}", "--nut-cert", cert, "--nut-key", key]
    if https:
        args += ["--http-listen", f"127.0.0.1:{http_port}", "--http-cert", cert, "--http-key", key]
    server = kestrin(build, args)
    # Until the simulated UPS has answered: before, every client is told the data is stale, which
    # the swarm would count as missed.
    time.sleep(4)
    try:
        plain = subprocess.Popen([swarm, "poll", str(nut_port), "500", "30", "2000"], stdout=subprocess.PIPE, text=True)
        kept = None
        if https:
            kept = subprocess.Popen([sys.executable, f"{HERE}/http_clients.py", "poll", str(http_port), "50", "28", "tls"],
                                    stdout=subprocess.PIPE, text=True)
        time.sleep(8)
        if https:
            crowd = subprocess.Popen([sys.executable, f"{HERE}/http_clients.py", "handshakes", str(http_port), "1000"],
                                     stdout=subprocess.PIPE, text=True)
        else:
            crowd = subprocess.Popen([swarm, "tls", str(nut_port), "1000", "18", "5000"], stdout=subprocess.PIPE, text=True)
        result = {"plain": figures(plain.communicate()[0]), "crowd": figures(crowd.communicate()[0])}
        if kept:
            result["kept"] = figures(kept.communicate()[0])
        result["hwm_mib"] = status_kib(server.pid, "VmHWM") / 1024
        result["threads"] = thread_cpu(server.pid)
        return result
    finally:
        stop(server)


def resident(build, extra):
    server = kestrin(build, ["--http-listen", f"127.0.0.1:{free_port()}", *extra])
    try:
        time.sleep(8)
        return status_kib(server.pid, "VmHWM") / 1024, maps(server.pid, "libssl")
    finally:
        stop(server)


def has_https(build):
    return subprocess.run([f"{build}/monitor/kestrin", "--help"], capture_output=True, text=True).stdout.find(
        "--http-cert") >= 0


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    builds = {"before": os.path.abspath(sys.argv[1]), "after": os.path.abspath(sys.argv[2])}
    kind = sys.argv[3] if len(sys.argv) > 3 else "rsa"
    swarm = f"{builds['after']}/monitor/nut/nut_swarm"
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    folder = tempfile.mkdtemp(prefix="tls-storm-")
    try:
        cert, key = make_cert(folder, kind)
        print(f"load average at the start: {os.getloadavg()[0]:.1f}; key: {kind}")
        for name, build in builds.items():
            r = storm(build, swarm, cert, key, https=False)
            p, c = r["plain"], r["crowd"]
            print(f"NUT {name}: 500 plain clients: polls {p.get('polls')}, missed {p.get('missed')} "
                  f"(connecting {p.get('missed_connecting')}, unanswered {p.get('missed_unanswered')}, "
                  f"closed {p.get('missed_closed')}), "
                  f"p99 {p.get('p99_ms')} ms, max {p.get('max_ms')} ms | 1000 STARTTLS: held {c.get('held')}, "
                  f"missed {c.get('missed')}, p99 {c.get('p99_ms')} ms | peak resident {r['hwm_mib']:.1f} MiB | "
                  f"CPU by thread: {r['threads']}")
        for name, build in builds.items():
            if not has_https(build):
                print(f"HTTPS {name}: this build has no --http-cert")
                continue
            r = storm(build, swarm, cert, key, https=True)
            p, k, c = r["plain"], r["kept"], r["crowd"]
            print(f"HTTPS {name}: 500 plain NUT clients: missed {p.get('missed')} (connecting "
                  f"{p.get('missed_connecting')}), p99 {p.get('p99_ms')} ms | "
                  f"50 kept-alive HTTPS clients: polls {k.get('polls')}, missed {k.get('missed')}, failed {k.get('failed')}, "
                  f"p99 {k.get('p99_ms')} ms | 1000 new HTTPS clients: done {c.get('done')}, failed {c.get('failed')} "
                  f"in {c.get('seconds')} s | peak resident {r['hwm_mib']:.1f} MiB | CPU by thread: {r['threads']}")
        for name, build in builds.items():
            plain_hwm, plain_ssl = resident(build, [])
            line = f"resident {name}: --http-listen {plain_hwm:.1f} MiB (libssl mapped: {plain_ssl})"
            if has_https(build):
                tls_hwm, tls_ssl = resident(build, ["--http-cert", cert, "--http-key", key])
                line += f"; with --http-cert {tls_hwm:.1f} MiB (libssl mapped: {tls_ssl})"
            print(line)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Crowds of clients on loopback for the HTTP face's measures, bounded in count and time.

  http_clients.py streams PORT COUNT SECONDS     COUNT event streams held open, read as they come
  http_clients.py nut PORT COUNT SECONDS         COUNT NUT clients, each asking ups.status every 2 s
  http_clients.py scrape PORT SECONDS            one GET /metrics a second
  http_clients.py poll PORT COUNT SECONDS [tls]  COUNT kept-alive clients, each GET /api/v1/ups/ups every 2 s:
                                                 latency percentiles and polls missed (key=value)
  http_clients.py handshakes PORT COUNT          COUNT HTTPS clients at once, each GET /metrics once
"""
import asyncio
import ssl
import sys
import time


async def stream(port, stop):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"GET /api/v1/ups/ups/stream HTTP/1.1\r\nHost: bench\r\n\r\n")
    got = 0
    while not stop.is_set():
        try:
            chunk = await asyncio.wait_for(reader.read(65536), 1)
        except asyncio.TimeoutError:
            continue
        if not chunk:
            break
        got += len(chunk)
    writer.close()
    return got


async def nut(port, stop, offset):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    await asyncio.sleep(offset)
    asked = 0
    while not stop.is_set():
        writer.write(b"GET VAR ups ups.status\n")
        await reader.readline()
        asked += 1
        await asyncio.sleep(2)
    writer.write(b"LOGOUT\n")
    writer.close()
    return asked


async def scrape(port, stop):
    failures = 0
    while not stop.is_set():
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(b"GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        status = await reader.readline()
        await reader.read()
        writer.close()
        failures += not status.startswith(b"HTTP/1.1 200")
        await asyncio.sleep(1)
    return failures


_tls = None


def client_tls():
    # The certificate is the bench's own, made for the run: what is measured is the handshake.
    # One context for all: making one reads the system's CA store, tens of milliseconds each.
    global _tls
    if _tls is None:
        _tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        _tls.check_hostname = False
        _tls.verify_mode = ssl.CERT_NONE
    return _tls


async def get(reader, writer, target, keep_alive=True):
    close = "" if keep_alive else "Connection: close\r\n"
    writer.write(f"GET {target} HTTP/1.1\r\nHost: bench\r\n{close}\r\n".encode())
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)
    return head.startswith(b"HTTP/1.1 200")


# A poll is missed when it is due and the client is not connected or still waits for the last one.
async def poll(port, stop, offset, tls, latencies):
    await asyncio.sleep(offset)
    missed = 0
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=client_tls() if tls else None)
    except OSError:
        return -1
    due = time.monotonic()
    while not stop.is_set():
        sent = time.monotonic()
        if not await get(reader, writer, "/api/v1/ups/ups"):
            missed += 1
        latencies.append(time.monotonic() - sent)
        due += 2
        while due < time.monotonic():
            missed += 1
            due += 2
        await asyncio.sleep(due - time.monotonic())
    writer.close()
    return missed


async def handshake(port):
    started = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port, ssl=client_tls())
    ok = await get(reader, writer, "/metrics", keep_alive=False)
    writer.close()
    return time.monotonic() - started if ok else None


async def main():
    kind, port = sys.argv[1], int(sys.argv[2])
    stop = asyncio.Event()
    if kind == "handshakes":
        count = int(sys.argv[3])
        started = time.monotonic()
        results = await asyncio.gather(*(handshake(port) for _ in range(count)), return_exceptions=True)
        done = [r for r in results if isinstance(r, float)]
        print(f"handshakes={count} done={len(done)} failed={count - len(done)} "
              f"seconds={time.monotonic() - started:.2f}")
        return
    if kind == "poll":
        count, seconds, tls = int(sys.argv[3]), float(sys.argv[4]), len(sys.argv) > 5 and sys.argv[5] == "tls"
        latencies = []
        tasks = [asyncio.create_task(poll(port, stop, 2 * i / count, tls, latencies)) for i in range(count)]
        await asyncio.sleep(seconds)
        stop.set()
        results = await asyncio.gather(*tasks, return_exceptions=True)
        missed = sum(r for r in results if isinstance(r, int) and r > 0)
        failed = sum(1 for r in results if not isinstance(r, int) or r < 0)
        latencies.sort()
        pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000 if latencies else float("nan")
        print(f"clients={count} failed={failed} polls={len(latencies)} missed={missed} "
              f"p50_ms={pick(0.5):.1f} p99_ms={pick(0.99):.1f} max_ms={pick(1.0):.1f}")
        return
    if kind == "scrape":
        seconds = float(sys.argv[3])
        tasks = [asyncio.create_task(scrape(port, stop))]
    else:
        count, seconds = int(sys.argv[3]), float(sys.argv[4])
        tasks = []
        for i in range(count):
            tasks.append(asyncio.create_task(stream(port, stop) if kind == "streams" else nut(port, stop, 2 * i / count)))
            if i % 100 == 99:
                await asyncio.sleep(0.05)
    await asyncio.sleep(seconds)
    stop.set()
    results = await asyncio.gather(*tasks, return_exceptions=True)
    errors = sum(isinstance(r, Exception) for r in results)
    print(f"{kind}: {len(results)} clients, {errors} failed, total {sum(r for r in results if not isinstance(r, Exception))}")


asyncio.run(main())

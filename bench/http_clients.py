#!/usr/bin/env python3
"""Crowds of clients on loopback for the HTTP face's measures, bounded in count and time.

  http_clients.py streams PORT COUNT SECONDS     COUNT event streams held open, read as they come
  http_clients.py nut PORT COUNT SECONDS         COUNT NUT clients, each asking ups.status every 2 s
  http_clients.py scrape PORT SECONDS            one GET /metrics a second
"""
import asyncio
import sys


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


async def main():
    kind, port = sys.argv[1], int(sys.argv[2])
    stop = asyncio.Event()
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

#!/usr/bin/env python3
"""Draws the monitor's pictures as GIF files: the six block diagrams of the UPS, the animated
start-up diagram and the six indicator icons. Standard library only, since Qt reads GIF but
cannot write it. Run from anywhere; it writes next to itself."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------- GIF writing


def lzw_encode(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    bit_buffer, bit_count = 0, 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = b""
    for index in indices:
        candidate = prefix + bytes([index])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code == 4096:
            emit(clear, width)
            table, next_code, width = reset()
        else:
            table[candidate] = next_code
            if next_code == (1 << width) and width < 12:
                width += 1
            next_code += 1
        prefix = bytes([index])
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def write_gif(path, frames, palette, delay_cs=0, transparent=None):
    """frames: lists of rows of palette indices, all the same size."""
    height, width = len(frames[0]), len(frames[0][0])
    bits = max(1, (len(palette) - 1).bit_length())
    table = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in table:
        data += bytes((r, g, b))
    if len(frames) > 1:
        data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in frames:
        flags = (1 if transparent is not None else 0) | (1 << 2)  # keep the frame in place
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay_cs, transparent or 0, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        min_code = max(2, bits)
        data.append(min_code)
        packed = lzw_encode([p for row in frame for p in row], min_code)
        for i in range(0, len(packed), 255):
            chunk = packed[i:i + 255]
            data.append(len(chunk))
            data += chunk
        data.append(0)
    data.append(0x3B)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------- drawing

FONT = {  # 5 x 7 capitals, one string per row
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.rows = [[background] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def box(self, x0, y0, x1, y1, c, thickness=1):
        for t in range(thickness):
            self.fill(x0 + t, y0 + t, x1 - t, y0 + t, c)
            self.fill(x0 + t, y1 - t, x1 - t, y1 - t, c)
            self.fill(x0 + t, y0 + t, x0 + t, y1 - t, c)
            self.fill(x1 - t, y0 + t, x1 - t, y1 - t, c)

    def hline(self, x0, x1, y, c, width=1):
        self.fill(min(x0, x1), y - width // 2, max(x0, x1), y - width // 2 + width - 1, c)

    def vline(self, x, y0, y1, c, width=1):
        self.fill(x - width // 2, min(y0, y1), x - width // 2 + width - 1, max(y0, y1), c)

    def text(self, x, y, s, c):
        for i, ch in enumerate(s):
            for r, bits in enumerate(FONT[ch]):
                for k, bit in enumerate(bits):
                    if bit == "1":
                        self.put(x + i * 6 + k, y + r, c)

    def centred_text(self, x0, y0, x1, y1, s, c):
        w = len(s) * 6 - 1
        self.text((x0 + x1 + 1 - w) // 2, (y0 + y1 + 1 - 7) // 2, s, c)

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)


# Diagram palette.
WHITE, BLACK, GREY, GREEN, DARKGREEN, RED, PALE, YELLOW = range(8)
DIAGRAM_PALETTE = [(255, 255, 255), (0, 0, 0), (160, 160, 160), (0, 200, 0), (0, 110, 0),
                   (230, 0, 0), (236, 240, 244), (255, 210, 0)]

# Picture14 is 5535 x 1695 twips: 369 x 113 pixels.
W, H = 369, 113
BOXES = {  # name: (x0, y0, x1, y1, label)
    "mains": (4, 42, 56, 70, "MAINS"),
    "rect": (82, 42, 140, 70, "RECT/CHG"),
    "inv": (200, 42, 262, 70, "INVERTER"),
    "load": (312, 42, 364, 70, "LOAD"),
    "bypass": (150, 6, 252, 28, "BYPASS"),
    "batt": (140, 84, 200, 108, "BATTERY"),
}
BUS_Y = 56
SEGMENTS = {  # name: list of (x0, y0, x1, y1) straight runs
    "in": [(56, BUS_Y, 82, BUS_Y)],
    "dc": [(140, BUS_Y, 200, BUS_Y)],
    "batt": [(170, BUS_Y, 170, 84)],
    "out": [(262, BUS_Y, 312, BUS_Y)],
    "byp_in": [(68, BUS_Y, 68, 17), (68, 17, 150, 17)],
    "byp_out": [(252, 17, 290, 17), (290, 17, 290, BUS_Y)],
}
ACTIVE = {
    "Normal": ["in", "dc", "batt", "out"],
    "Invert": ["batt", "dc", "out"],
    "Bypass": ["in", "byp_in", "byp_out", "out"],
}
LIVE_BOXES = {
    "Normal": ["mains", "rect", "inv", "load"],
    "Invert": ["inv", "load", "batt"],
    "Bypass": ["mains", "bypass", "load"],
}


def run(canvas, x0, y0, x1, y1, c, width):
    if y0 == y1:
        canvas.hline(x0, x1, y0, c, width)
    else:
        canvas.vline(x0, y0, y1, c, width)


def draw_diagram(mode, battery_full, active=True):
    cv = Canvas(W, H, PALE)
    for name, segs in SEGMENTS.items():
        live = active and name in ACTIVE[mode]
        for s in segs:
            run(cv, *s, GREEN if live else GREY, 3 if live else 1)
    for name, (x0, y0, x1, y1, label) in BOXES.items():
        live = active and name in LIVE_BOXES[mode]
        cv.fill(x0, y0, x1, y1, WHITE)
        cv.box(x0, y0, x1, y1, DARKGREEN if live else BLACK, 2 if live else 1)
        if name == "batt":
            cv.text(x0 + 9, y0 + 4, label, BLACK)
            # Charge gauge along the bottom: full and green, or a short red stub.
            cv.box(x0 + 6, y0 + 14, x1 - 6, y1 - 4, BLACK)
            inner = (x1 - 7) - (x0 + 7)
            fill = inner if battery_full else inner // 5
            cv.fill(x0 + 7, y0 + 15, x0 + 7 + fill, y1 - 5, GREEN if battery_full else RED)
        else:
            cv.centred_text(x0, y0, x1, y1, label, BLACK)
    if active and mode == "Invert":
        x0, y0, x1, y1, _ = BOXES["mains"]
        cv.box(x0, y0, x1, y1, RED, 2)
        cv.text(6, 32, "NO INPUT", RED)
    return cv


def diagrams():
    for mode in ("Normal", "Invert", "Bypass"):
        for full, suffix in ((True, "Full"), (False, "Short")):
            cv = draw_diagram(mode, full)
            write_gif(os.path.join(HERE, "pictures", f"{mode}Bat{suffix}.GIF"), [cv.rows],
                      DIAGRAM_PALETTE)


def startup():
    """An idle diagram with a pulse running from the mains to the load while waiting for data."""
    path = [(56, BUS_Y), (82, BUS_Y), (140, BUS_Y), (200, BUS_Y), (262, BUS_Y), (312, BUS_Y)]
    points = []
    for (xa, ya), (xb, yb) in zip(path, path[1:]):
        points += [(x, ya) for x in range(xa, xb, 2)]
    frames = []
    steps = 16
    for i in range(steps):
        cv = draw_diagram("Normal", True, active=False)
        cv.centred_text(0, 74, 130, 112, "WAITING FOR UPS", DARKGREEN)
        x, y = points[i * (len(points) - 1) // (steps - 1)]
        cv.disc(x, y, 4, YELLOW)
        cv.disc(x, y, 2, GREEN)
        frames.append(cv.rows)
    write_gif(os.path.join(HERE, "startup.gif"), frames, DIAGRAM_PALETTE, delay_cs=12)


# Icon palette: index 0 is transparent so the indicator's red or green shows through.
CLEAR, INK, PAPER, SHADE = range(4)
ICON_PALETTE = [(255, 0, 255), (0, 0, 0), (255, 255, 255), (110, 110, 110)]


def icon_comm(cv):  # two linked computers
    for x0 in (2, 18):
        cv.fill(x0, 6, x0 + 11, 15, PAPER)
        cv.box(x0, 6, x0 + 11, 15, INK)
        cv.fill(x0 + 4, 16, x0 + 7, 18, INK)
        cv.fill(x0 + 1, 19, x0 + 10, 20, INK)
    cv.hline(8, 24, 25, INK, 2)
    cv.vline(8, 21, 25, INK, 2)
    cv.vline(24, 21, 25, INK, 2)


def icon_input(cv):  # mains plug with a sine wave
    cv.fill(11, 3, 12, 9, INK)
    cv.fill(19, 3, 20, 9, INK)
    cv.fill(7, 10, 24, 19, PAPER)
    cv.box(7, 10, 24, 19, INK)
    cv.fill(14, 20, 17, 28, INK)
    import math
    for x in range(9, 23):
        y = 15 - round(3 * math.sin((x - 9) / 13 * 2 * math.pi))
        cv.put(x, y, INK)
        cv.put(x, y + 1, INK)


def icon_battery(cv):
    cv.fill(4, 9, 26, 23, PAPER)
    cv.box(4, 9, 26, 23, INK, 2)
    cv.fill(27, 13, 29, 19, INK)
    cv.fill(8, 15, 12, 16, INK)
    cv.fill(18, 15, 22, 16, INK)
    cv.fill(20, 13, 20, 18, INK)
    cv.fill(21, 13, 21, 18, INK)


def icon_load(cv):  # a meter with a needle
    cv.disc(16, 18, 12, INK)
    cv.disc(16, 18, 10, PAPER)
    cv.fill(3, 19, 29, 30, CLEAR)
    cv.fill(5, 18, 27, 19, INK)
    for i in range(9):
        cv.put(16 + i, 18 - i, INK)
        cv.put(17 + i, 18 - i, INK)
    cv.disc(16, 18, 2, INK)


def icon_mode(cv):  # a change-over switch
    cv.disc(6, 16, 3, INK)
    cv.disc(26, 8, 3, INK)
    cv.disc(26, 24, 3, INK)
    for i in range(18):
        cv.put(8 + i, 15 - i * 7 // 18, INK)
        cv.put(8 + i, 16 - i * 7 // 18, INK)
    cv.hline(2, 4, 16, INK, 2)


def icon_temperature(cv):
    cv.fill(13, 3, 19, 22, PAPER)
    cv.box(13, 3, 19, 22, INK)
    cv.disc(16, 25, 5, INK)
    cv.disc(16, 25, 3, SHADE)
    cv.fill(15, 9, 17, 24, SHADE)
    for y in (6, 10, 14, 18):
        cv.hline(20, 23, y, INK)


def icons():
    for name, draw in (("comm", icon_comm), ("input", icon_input), ("battery", icon_battery),
                       ("load", icon_load), ("mode", icon_mode),
                       ("temperature", icon_temperature)):
        cv = Canvas(32, 32, CLEAR)
        draw(cv)
        write_gif(os.path.join(HERE, "icons", f"{name}.gif"), [cv.rows], ICON_PALETTE,
                  transparent=CLEAR)


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "pictures"), exist_ok=True)
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    diagrams()
    startup()
    icons()

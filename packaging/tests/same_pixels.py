#!/usr/bin/env python3
"""same_pixels.py A.png B.png ROWS: exit 0 when the first ROWS pixel rows of two PNG files are
equal. The window's event log below them carries the time of day, which two runs never share."""
import struct
import sys
import zlib


def rows(path, count):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: not a PNG file')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        sys.exit(f'{path}: only 8-bit, non-interlaced grey/RGB(A) pictures are read')
    raw = zlib.decompress(idat)
    stride = width * channels
    out, previous = [], bytearray(stride)
    for y in range(min(count, height)):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, current = line[0], bytearray(line[1:])
        for x in range(stride):
            a = current[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                current[x] = (current[x] + a) & 255
            elif kind == 2:
                current[x] = (current[x] + b) & 255
            elif kind == 3:
                current[x] = (current[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                current[x] = (current[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(current))
        previous = current
    return (width, height), out


size_a, a = rows(sys.argv[1], int(sys.argv[3]))
size_b, b = rows(sys.argv[2], int(sys.argv[3]))
if size_a != size_b:
    sys.exit(f'sizes differ: {size_a} and {size_b}')
for y, (ra, rb) in enumerate(zip(a, b)):
    if ra != rb:
        sys.exit(f'pixel row {y} differs')

"""Reads a PNG file into rows of (r, g, b, a), standard library only, for
the tests that compare icons and screenshots pixel by pixel: 8-bit grey,
RGB, palette (1 to 8 bits, with tRNS) and RGBA pictures, every filter, no
interlace (ImageMagick's and the packaging's PNG files are of these kinds).
"""
import struct
import zlib
from pathlib import Path


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read(path):
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, palette, alpha = 8, b"", None, None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    if interlace or (colour != 3 and depth != 8):
        raise ValueError(f"{path}: interlaced or {depth}-bit pictures are not read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = channels * depth
    stride, unit = (width * bits + 7) // 8, max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - unit] if i >= unit else 0
            up, corner = previous[i], previous[i - unit] if i >= unit else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]) & 0xFF
        previous = line
        row = []
        for x in range(width):
            if colour == 3:
                index = (line[x * depth // 8] >> (8 - depth - x * depth % 8)) & ((1 << depth) - 1)
                a = alpha[index] if alpha is not None and index < len(alpha) else 255
                row.append((*palette[index], a))
            elif colour == 0:
                row.append((line[x],) * 3 + (255,))
            elif colour == 4:
                row.append((line[2 * x],) * 3 + (line[2 * x + 1],))
            elif colour == 2:
                row.append((*line[3 * x:3 * x + 3], 255))
            else:
                row.append(tuple(line[4 * x:4 * x + 4]))
        rows.append(row)
    return rows


def crop(rows, x, y, width, height):
    return [row[x:x + width] for row in rows[y:y + height]]

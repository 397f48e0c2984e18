#!/usr/bin/env python3
"""Writes the program's icon from res/zelk_ctrl.ico as PNG files for the
desktop's icon theme: every picture of the .ico (16 and 32 pixels, drawn
pixel by pixel) at its own size, and every other size drawn at that size
from SHAPES, the same picture described in shapes, smoothed at the edges.
A larger icon scaled up from a small picture shows its pixels as blocks.
Standard library only; the same .ico gives the same bytes.

    ico_to_png.py ICO OUTDIR SIZE...   ->  OUTDIR/SIZExSIZE.png
"""
import struct
import sys
import zlib
from pathlib import Path


def pictures(ico):
    """{size: rows of (r, g, b, a)} for the 4-bit and 8-bit BMP pictures of an .ico."""
    count = struct.unpack_from("<HHH", ico)[2]
    found = {}
    for i in range(count):
        _, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        header_size, width, height2, _, bits = struct.unpack_from("<IiiHH", ico, offset)
        height = height2 // 2
        if bits not in (4, 8):
            raise SystemExit(f"ico_to_png: {bits}-bit pictures are not read")
        palette_at = offset + header_size
        palette = [struct.unpack_from("<BBBx", ico, palette_at + 4 * c)[::-1] for c in range(1 << bits)]
        pixels_at = palette_at + 4 * len(palette)
        row_bytes = ((width * bits + 31) // 32) * 4
        mask_at = pixels_at + row_bytes * height
        mask_row_bytes = ((width + 31) // 32) * 4
        rows = []
        for y in range(height - 1, -1, -1):  # bottom-up
            row = []
            for x in range(width):
                byte = ico[pixels_at + y * row_bytes + x * bits // 8]
                index = (byte >> (4 - 4 * (x % 2))) & 0xF if bits == 4 else byte
                clear = ico[mask_at + y * mask_row_bytes + x // 8] >> (7 - x % 8) & 1
                row.append((*palette[index], 0 if clear else 255))
            rows.append(row)
        found[width] = rows
    return found


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# scripts/make_icon.py's 32-pixel picture in shapes, in its units (one unit a
# pixel of that picture, y downwards), drawn in this order: the navy tile with
# its blue face, the yellow "Z", the grey D-shaped plug shell with its silver
# face and two rows of black pins.
NAVY, BLUE, YELLOW = (0, 0, 128), (0, 0, 255), (255, 255, 0)
GREY, SILVER, BLACK = (128, 128, 128), (192, 192, 192), (0, 0, 0)
SHAPES = [
    ("rounded", NAVY, (1, 1, 31, 31, 2)),
    ("rounded", BLUE, (2, 2, 30, 30, 1)),
    ("polygon", YELLOW, [(11, 4), (21, 4), (21, 6), (11, 6)]),
    ("polygon", YELLOW, [(17, 6), (20, 6), (14, 12), (11, 12)]),
    ("polygon", YELLOW, [(11, 12), (21, 12), (21, 14), (11, 14)]),
    ("polygon", GREY, [(5, 15), (27, 15), (27, 19), (25, 22), (7, 22), (5, 19)]),
    ("polygon", SILVER, [(6, 16), (26, 16), (26, 18.7), (24.5, 21), (7.5, 21), (6, 18.7)]),
    *[("circle", BLACK, (x + 0.5, 17.5, 0.55)) for x in range(7, 24, 2)],
    *[("circle", BLACK, (x + 0.5, 19.5, 0.55)) for x in range(9, 24, 2)],
]
UNITS = 32
SAMPLES = 4  # per pixel and axis: the edges get 16 steps of coverage


def _inside(kind, shape, x, y):
    if kind == "rounded":
        left, top, right, bottom, radius = shape
        if not (left <= x < right and top <= y < bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    if kind == "circle":
        cx, cy, radius = shape
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    inside = False  # polygon: even-odd rule
    for (x1, y1), (x2, y2) in zip(shape, shape[1:] + shape[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def _bounds(kind, shape):
    if kind == "rounded":
        return shape[:4]
    if kind == "circle":
        cx, cy, radius = shape
        return cx - radius, cy - radius, cx + radius, cy + radius
    xs, ys = [p[0] for p in shape], [p[1] for p in shape]
    return min(xs), min(ys), max(xs), max(ys)


def drawn(size):
    """SHAPES at size x size pixels: each pixel the mean of its samples'
    colours (the topmost shape under each), transparent where none is."""
    step = UNITS / size / SAMPLES
    shapes = [(kind, colour, shape, _bounds(kind, shape)) for kind, colour, shape in SHAPES]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                y = (py * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    for kind, colour, shape, (left, top, right, bottom) in reversed(shapes):
                        if left <= x <= right and top <= y <= bottom and _inside(kind, shape, x, y):
                            total = [t + c for t, c in zip(total, colour)]
                            covered += 1
                            break
            if covered:
                row.append((*(round(t / covered) for t in total), round(255 * covered / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def main(ico_path, outdir, *sizes):
    found = pictures(Path(ico_path).read_bytes())
    Path(outdir).mkdir(parents=True, exist_ok=True)
    for size in map(int, sizes):
        rows = found[size] if size in found else drawn(size)
        (Path(outdir) / f"{size}x{size}.png").write_bytes(png(rows))


if __name__ == "__main__":
    main(*sys.argv[1:])

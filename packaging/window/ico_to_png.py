#!/usr/bin/env python3
"""Writes the program's icon from res/zelk_ctrl.ico as PNG files for the
desktop's icon theme: every picture of the .ico at its own size, and larger
sizes scaled up from the biggest picture that divides them (whole pixels
only, so the picture stays sharp). Standard library only; the same .ico
gives the same bytes.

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


def scaled(rows, factor):
    return [[pixel for pixel in row for _ in range(factor)] for row in rows for _ in range(factor)]


def main(ico_path, outdir, *sizes):
    found = pictures(Path(ico_path).read_bytes())
    Path(outdir).mkdir(parents=True, exist_ok=True)
    for size in map(int, sizes):
        source = max(s for s in found if size % s == 0)
        (Path(outdir) / f"{size}x{size}.png").write_bytes(png(scaled(found[source], size // source)))


if __name__ == "__main__":
    main(*sys.argv[1:])

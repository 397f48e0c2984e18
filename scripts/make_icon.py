#!/usr/bin/env python3
"""Writes res/zelk_ctrl.ico, the main window's icon: 32 x 32 pixels in the 16
standard colours, and a 16 x 16 version for the title bar. The picture: a
parallel-port plug (a D-shaped shell with two rows of pins) on a blue tile
with a yellow "Z" above it.

Run it again after changing the picture:  python3 scripts/make_icon.py
"""
import struct
import sys
from pathlib import Path

# The 16 standard colours of 4-bit Windows bitmaps, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, SILVER, YELLOW, BLUE, WHITE = 0, 4, 8, 7, 11, 12, 15
CLEAR = None  # transparent

PICTURE_32 = [
    "................................",
    "..############################..",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#.",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbYYYYYYYYYYbbbbbbbbbb#",
    ".#bbbbbbbbbYYYYYYYYYYbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbYYYbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbYYYbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbYYYbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbYYYbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbYYYbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbYYYbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbYYYYYYYYYYbbbbbbbbbb#",
    ".#bbbbbbbbbYYYYYYYYYYbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbssssssssssssssssssssssbbbb#",
    ".#bbbsWWWWWWWWWWWWWWWWWWWWsbbbb#",
    ".#bbbsWkWkWkWkWkWkWkWkWkWWsbbbb#",
    ".#bbbsWWWWWWWWWWWWWWWWWWWWsbbbb#",
    ".#bbbbsWWkWkWkWkWkWkWkWkWsbbbbb#",
    ".#bbbbsWWWWWWWWWWWWWWWWWWsbbbbb#",
    ".#bbbbbsssssssssssssssssbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    ".#bbbbbbbbbbbbbbbbbbbbbbbbbbbbb#",
    "..############################..",
    "................................",
]
COLOURS = {".": CLEAR, "#": NAVY, "b": BLUE, "Y": YELLOW, "s": GREY, "W": SILVER, "k": BLACK}


def normalised(rows, size):
    """Each row cut or padded (with the row's last cell) to the size."""
    out = []
    for row in rows[:size]:
        row = row[:size]
        out.append(row + row[-1] * (size - len(row)))
    return out


def halved(rows):
    """The 16 x 16 version: every other pixel of every other row, keeping
    the frame's outer edge."""
    return [row[0::2] for row in rows[0::2]]


def icon_image(rows):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colour rows and the
    1-bit transparency mask, both bottom-up and padded to 4 bytes."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_row_bytes = (size * 4 + 31) // 32 * 4
    mask_row_bytes = (size + 31) // 32 * 4
    colour, mask = b"", b""
    for row in reversed(rows):
        cells = [COLOURS[c] for c in row]
        nibbles = [0 if c is None else c for c in cells]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += data.ljust(colour_row_bytes, b"\0")
        bits = 0
        for i, c in enumerate(cells):
            if c is None:
                bits |= 1 << (size - 1 - i)
        mask += bits.to_bytes((size + 7) // 8, "big").ljust(mask_row_bytes, b"\0")
    return header + palette + colour + mask


def icon_file(images):
    count = len(images)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    big = normalised(PICTURE_32, 32)
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "res" / "zelk_ctrl.ico"
    out.write_bytes(icon_file([(32, icon_image(big)), (16, icon_image(halved(big)))]))
    print(out)


if __name__ == "__main__":
    main()

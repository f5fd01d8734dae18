#!/usr/bin/env python3
"""Draws icon 100: a flame-edged red face, 32x32 in the 16 standard colours.

Writes resources/quendrik.ico (an icon file of one 4-bit image with its AND
mask).  The picture is computed, so running this again gives the same bytes.
"""
import math
import struct
import sys

W = H = 32
# The 16 colours every display of the platform has, in their usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, RED, YELLOW = 0, 1, 9, 11
TRANSPARENT = None

CX, CY, R = 15.5, 19.0, 11.5


def flame_radius(x, y):
    """Edge of the flame at the pixel's angle: a disc with three tongues on top."""
    phi = math.atan2(x - CX, CY - y)      # 0 straight up, positive to the right
    tongues = 0.0
    if abs(phi) < 1.1:
        taper = 1.0 - 0.35 * abs(phi)
        tongues = 6.5 * max(0.0, math.cos(phi * 8.4)) ** 2 * taper
    return R + tongues


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    d = math.hypot(px - CX, py - CY)
    edge = flame_radius(px, py)
    if d > edge:
        return TRANSPARENT
    # Eyes with a glowing pupil, a small nose, a wide mouth with two teeth.
    for ex in (10.5, 20.5):
        if in_ellipse(px, py, ex, 16.5, 3.2, 2.4):
            return YELLOW if in_ellipse(px, py, ex, 16.5, 1.1, 1.1) else BLACK
    if abs(px - CX) + abs(py - 21.0) * 1.4 <= 1.8:
        return BLACK
    if in_ellipse(px, py, CX, 24.0, 7.0, 3.0) and py >= 24.0 - 1.0:
        if 24.0 - 1.0 <= py <= 25.0 and (11.5 <= px <= 13.5 or 17.5 <= px <= 19.5):
            return YELLOW
        return BLACK
    if edge - d < 1.6:
        return MAROON
    return YELLOW if d < 4.5 and py < CY - 5 else RED


def icon_bytes():
    rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):              # DIBs are stored bottom-up
        for x in range(0, W, 2):
            a = row[x] if row[x] is not None else BLACK
            b = row[x + 1] if row[x + 1] is not None else BLACK
            xor.append(a << 4 | b)
        bits = 0
        for x in range(W):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, W, H * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + colours + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", W, H, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/quendrik.ico"
    with open(out, "wb") as f:
        f.write(icon_bytes())


if __name__ == "__main__":
    main()

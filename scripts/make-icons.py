#!/usr/bin/env python3
"""Draws Kiwo's tray icons and application icon.

The tray icons are glyphs in the manner of the notification area's own: one
colour, light on a dark taskbar (kiwo-MODE-dark.ico) and dark on a light one
(kiwo-MODE-light.ico), each mode a shape of its own so that it reads without
colour: Off a ring, Keep Screen On a screen, Keep PC Awake a disc, Power
Saver a downward triangle, High Performance an upward triangle. Each is
drawn at 16, 20, 24, 32 and 48 pixels, for every taskbar DPI. The application
icon keeps its colours and its dark rim.

The output is committed; run this again only to change the images:
    python3 scripts/make-icons.py
"""
import math
import os
import struct
import zlib

SIZES = (16, 20, 24, 32, 48)
SAMPLES = 5  # per axis, for anti-aliasing
RIM = (24, 24, 28)


def sd_circle(x, y, r):
    return math.hypot(x, y) - r


def sd_box(x, y, hw, hh, radius):
    qx, qy = abs(x) - hw + radius, abs(y) - hh + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sd_triangle(x, y, up):
    # Equilateral-ish triangle as the intersection of three half-planes.
    if not up:
        y = -y
    top, bottom, half = -0.45, 0.38, 0.49
    planes = [(0.0, 1.0, -bottom)]  # y <= bottom
    for sign in (-1.0, 1.0):
        # through (0, top) and (sign*half, bottom)
        nx, ny = (bottom - top), -sign * half
        length = math.hypot(nx, ny)
        nx, ny = sign * nx / length, -abs(ny) / length
        planes.append((nx, ny, -(nx * 0.0 + ny * top)))
    return max(a * x + b * y + c for a, b, c in planes)


SHAPES = {
    "kiwo-off": ((190, 196, 206), lambda x, y: abs(sd_circle(x, y, 0.32)) - 0.13),
    "kiwo-display": ((45, 127, 249), lambda x, y: min(sd_box(x, y + 0.10, 0.46, 0.31, 0.06),
                                                       sd_box(x, y - 0.36, 0.24, 0.10, 0.02))),
    "kiwo-system": ((34, 176, 75), lambda x, y: sd_circle(x, y, 0.43)),
    "kiwo-saver": ((25, 190, 220), lambda x, y: sd_triangle(x, y, up=False)),
    "kiwo-perf": ((245, 110, 40), lambda x, y: sd_triangle(x, y, up=True)),
}


# The glyphs' colours: Windows 11's own tray glyphs are white on its dark
# taskbar and near-black on its light one.
GLYPH = {"dark": (255, 255, 255), "light": (28, 28, 28)}


def render(shape, colour, size, rim_colour=RIM):
    rim = max(1.0, size / 14.0) / size if rim_colour else 0.0  # rim width in shape units
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size - 0.5
                    y = (py + (sy + 0.5) / SAMPLES) / size - 0.5
                    d = shape(x, y)
                    if d <= -rim:
                        c = colour
                    elif d <= 0.0:
                        c = rim_colour
                    else:
                        continue
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1.0
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if acc[3] > 0:
                r, g, b = (round(acc[i] / acc[3]) for i in range(3))
            else:
                r = g = b = 0
            row.append((r, g, b, round(a * 255)))
        pixels.append(row)
    return pixels


def dib(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    body += bytes(mask_row * size)  # alpha decides; the AND mask is all zero
    return header + bytes(body)


def png(pixels):
    """The image as PNG, which icons hold at every size since Windows Vista:
    the application icon's images take a fifth of their room as bitmaps in
    kiwo.exe and kiwo.com."""
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, blob in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tray = os.path.join(root, "assets", "tray")
    os.makedirs(tray, exist_ok=True)
    for name, (_, shape) in SHAPES.items():
        for theme, colour in GLYPH.items():
            data = ico([(s, dib(render(shape, colour, s, rim_colour=None))) for s in SIZES])
            with open(os.path.join(tray, "%s-%s.ico" % (name, theme)), "wb") as f:
                f.write(data)
    # The application icon: the Keep PC Awake disc, Kiwo's most typical state.
    colour, shape = SHAPES["kiwo-system"]
    data = ico([(s, png(render(shape, colour, s))) for s in SIZES + (64,)])
    with open(os.path.join(root, "app", "kiwo.ico"), "wb") as f:
        f.write(data)
    # kiwo.com's icon: the same disc on a console's plate at its lower right,
    # so that the two programs tell apart where Windows hides extensions.
    def console(x, y):
        return min(shape(x * 1.25 + 0.1, y * 1.25 + 0.1), sd_box(x - 0.22, y - 0.26, 0.24, 0.2, 0.04))
    data = ico([(s, png(render(console, colour, s))) for s in SIZES + (64,)])
    with open(os.path.join(root, "app", "kiwo-console.ico"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

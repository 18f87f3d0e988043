#!/usr/bin/env python3
"""Draws the icons of Vizora (a camera) and Trovix (a screen being recorded) for the
hicolor icon theme: a scalable SVG and PNGs of 48, 64, 128 and 256 pixels, all from one
list of shapes, so that every size shows the same picture.

    python3 tools/make_icons.py dist/icons/hicolor

Uses the Python standard library only. The PNGs are drawn with 4 x 4 samples per
pixel, so that edges are smooth at the small sizes; the output is the same on every
run (no time stamps), so regenerating changes no committed file unless a shape does.
"""

import pathlib
import struct
import sys
import zlib

SIZES = (48, 64, 128, 256)
SAMPLES = 4  # per pixel and direction
GRID = 256  # the shapes' coordinates

BACKGROUND = "#1f3a5f"
LIGHT = "#e8edf2"
LENS = "#263238"
GLASS = "#3d6fa8"
SHINE = "#9cc3ec"
RECORD = "#e53935"

# Shapes in drawing order: ("rect", x, y, width, height, corner radius, colour) or
# ("circle", centre x, centre y, radius, colour).
ICONS = {
    "org.vizora.Vizora": [
        ("rect", 16, 16, 224, 224, 40, BACKGROUND),
        ("rect", 84, 62, 64, 36, 8, LIGHT),  # viewfinder
        ("rect", 36, 84, 184, 124, 18, LIGHT),  # body
        ("circle", 128, 146, 48, LENS),
        ("circle", 128, 146, 34, GLASS),
        ("circle", 116, 134, 11, SHINE),
        ("circle", 198, 106, 9, RECORD),
    ],
    "org.vizora.Trovix": [
        ("rect", 16, 16, 224, 224, 40, BACKGROUND),
        ("rect", 116, 176, 24, 26, 0, LIGHT),  # stand
        ("rect", 80, 196, 96, 16, 8, LIGHT),  # foot
        ("rect", 34, 52, 188, 130, 12, LIGHT),  # monitor
        ("rect", 46, 64, 164, 106, 4, LENS),  # screen
        ("circle", 128, 117, 30, RECORD),
    ],
}


def rgb(colour):
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


def inside(shape, x, y):
    if shape[0] == "circle":
        _, cx, cy, r, _ = shape
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    _, left, top, width, height, r, _ = shape
    if not (left <= x <= left + width and top <= y <= top + height):
        return False
    # Distance to the rectangle shrunk by the radius: inside when within the radius.
    dx = max(left + r - x, 0, x - (left + width - r))
    dy = max(top + r - y, 0, y - (top + height - r))
    return dx * dx + dy * dy <= r * r


def bounds(shape):
    if shape[0] == "circle":
        _, cx, cy, r, _ = shape
        return cx - r, cy - r, cx + r, cy + r
    _, left, top, width, height, _, _ = shape
    return left, top, left + width, top + height


def render(shapes, size):
    """RGBA rows, premultiplied while summing and divided once per pixel."""
    scale = GRID / size
    colours = [rgb(shape[-1]) for shape in shapes]
    boxes = [bounds(shape) for shape in shapes]
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = covered = 0
            for oy in offsets:
                y = (py + oy) * scale
                for ox in offsets:
                    x = (px + ox) * scale
                    top = None
                    for index in range(len(shapes) - 1, -1, -1):
                        left, upper, right, lower = boxes[index]
                        if left <= x <= right and upper <= y <= lower and inside(shapes[index], x, y):
                            top = index
                            break
                    if top is not None:
                        r, g, b = colours[top]
                        red += r
                        green += g
                        blue += b
                        covered += 1
            if covered:
                row += bytes((round(red / covered), round(green / covered), round(blue / covered),
                              round(255 * covered / SAMPLES**2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    pixels = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


def svg(shapes):
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID}" height="{GRID}" '
             f'viewBox="0 0 {GRID} {GRID}">']
    for shape in shapes:
        if shape[0] == "circle":
            _, cx, cy, r, colour = shape
            lines.append(f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>')
        else:
            _, x, y, width, height, r, colour = shape
            lines.append(f'  <rect x="{x}" y="{y}" width="{width}" height="{height}" rx="{r}" fill="{colour}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        print("usage: make_icons.py HICOLOR_FOLDER", file=sys.stderr)
        return 2
    theme = pathlib.Path(sys.argv[1])
    for name, shapes in ICONS.items():
        scalable = theme / "scalable" / "apps" / f"{name}.svg"
        scalable.parent.mkdir(parents=True, exist_ok=True)
        scalable.write_text(svg(shapes))
        for size in SIZES:
            path = theme / f"{size}x{size}" / "apps" / f"{name}.png"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(png(render(shapes, size), size))
    return 0


if __name__ == "__main__":
    sys.exit(main())

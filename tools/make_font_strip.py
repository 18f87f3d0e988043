#!/usr/bin/env python3
"""Builds assets/font_strip.bmp, the font the program draws its on-screen text with.

The strip is a 1-bit bitmap 32 pixels wide holding 97 glyphs of 16 rows, one below
the other: the printable ASCII characters 32..126 taken from an 8x16 console font
(PSF1 or PSF2, gzip'd or plain), then two wide symbols of the program's own at 127
(the "exit" mark drawn where a tap ends the program) and 128 (the "turn" mark drawn
where a tap turns the layout). Ink is stored as 0 bits, background as 1 bits, rows
bottom row first, 4 bytes per row, leftmost pixel in the most significant bit.

Usage: make_font_strip.py FONT.psf[.gz] OUTPUT.bmp
"""

import gzip
import struct
import sys

GLYPH_ROWS = 16
STRIP_WIDTH = 32
FIRST_CODE = 32
LAST_PRINTABLE = 126
GLYPH_COUNT = 97  # 32..128
WIDE_SYMBOL_MAX_COLUMNS = 21

# A bold X inside a box: a tap in the corner where it is drawn ends the program.
EXIT_MARK = [
    "#####################",
    "#####################",
    "##.................##",
    "##.###.........###.##",
    "##..###.......###..##",
    "##...###.....###...##",
    "##....###...###....##",
    "##.....###.###.....##",
    "##......#####......##",
    "##.....###.###.....##",
    "##....###...###....##",
    "##...###.....###...##",
    "##..###.......###..##",
    "##.................##",
    "#####################",
    "#####################",
]

# A circular arrow: a tap in the corner where it is drawn turns the layout.
TURN_MARK = [
    "......#######........",
    "....###########......",
    "...####.....####.....",
    "..###.........###....",
    ".###...........###...",
    ".##.............##...",
    "###.............###..",
    "##...............##..",
    "##.............######",
    "##..............####.",
    "###..............##..",
    ".##..................",
    ".###.................",
    "..###................",
    "...#####.............",
    ".....####............",
]


def read_psf(data):
    """Returns (glyph rows as lists of ints, width, height, {codepoint: glyph index})."""
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        width, row_bytes, offset = 8, 1, 4
        has_table = bool(mode & 0x06)
        glyph_bytes = height
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, offset, flags, count, glyph_bytes, height, width = struct.unpack_from("<7I", data, 4)
        row_bytes = (width + 7) // 8
        has_table = bool(flags & 0x01)
    else:
        raise ValueError("not a PSF1 or PSF2 font")

    glyphs = []
    for index in range(count):
        start = offset + index * glyph_bytes
        rows = []
        for row in range(height):
            raw = data[start + row * row_bytes:start + (row + 1) * row_bytes]
            rows.append(int.from_bytes(raw, "big") >> (row_bytes * 8 - width))
        glyphs.append(rows)

    table = {}
    if has_table:
        position = offset + count * glyph_bytes
        if data[:2] == b"\x36\x04":
            table = read_psf1_table(data, position, count)
        else:
            table = read_psf2_table(data, position, count)
    return glyphs, width, height, table


def read_psf1_table(data, position, count):
    table = {}
    for index in range(count):
        in_sequence = False
        while True:
            (value,) = struct.unpack_from("<H", data, position)
            position += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                in_sequence = True  # combining sequences follow; single code points only
            elif not in_sequence:
                table.setdefault(value, index)
    return table


def read_psf2_table(data, position, count):
    table = {}
    for index in range(count):
        end = data.index(b"\xff", position)
        entry = data[position:end]
        position = end + 1
        singles = entry.split(b"\xfe")[0]
        for character in singles.decode("utf-8"):
            table.setdefault(ord(character), index)
    return table


def font_glyph(glyphs, width, height, table, code):
    index = table.get(code, code) if table else code
    if index >= len(glyphs):
        raise ValueError(f"font has no glyph for U+{code:04X}")
    if width > 8 or height != GLYPH_ROWS:
        raise ValueError(f"need an 8x{GLYPH_ROWS} font, got {width}x{height}")
    # Left-align the font's columns inside the 32-pixel row.
    return [row << (STRIP_WIDTH - width) for row in glyphs[index]]


def pattern_glyph(pattern):
    if len(pattern) != GLYPH_ROWS:
        raise ValueError("wide symbols have 16 rows")
    rows = []
    for line in pattern:
        if len(line) > WIDE_SYMBOL_MAX_COLUMNS:
            raise ValueError(f"wide symbol row wider than {WIDE_SYMBOL_MAX_COLUMNS} columns: {line!r}")
        bits = 0
        for column, mark in enumerate(line):
            if mark == "#":
                bits |= 1 << (STRIP_WIDTH - 1 - column)
        rows.append(bits)
    return rows


def build_strip(font_data):
    glyphs, width, height, table = read_psf(font_data)
    ink_rows = []
    for code in range(FIRST_CODE, LAST_PRINTABLE + 1):
        ink_rows += font_glyph(glyphs, width, height, table, code)
    ink_rows += pattern_glyph(EXIT_MARK)
    ink_rows += pattern_glyph(TURN_MARK)
    assert len(ink_rows) == GLYPH_COUNT * GLYPH_ROWS
    return ink_rows


def bitmap_file(ink_rows):
    height = len(ink_rows)
    row_bytes = STRIP_WIDTH // 8
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # entry 0 black (ink), 1 white
    pixel_offset = 14 + 40 + len(palette)
    pixels = b"".join(struct.pack(">I", ~row & 0xFFFFFFFF) for row in reversed(ink_rows))
    assert len(pixels) == height * row_bytes
    file_header = struct.pack("<2sIHHI", b"BM", pixel_offset + len(pixels), 0, 0, pixel_offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, STRIP_WIDTH, height, 1, 1, 0, len(pixels),
                              2835, 2835, 2, 2)
    return file_header + info_header + palette + pixels


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    with open(argv[1], "rb") as source:
        data = source.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    with open(argv[2], "wb") as target:
        target.write(bitmap_file(build_strip(data)))


if __name__ == "__main__":
    main(sys.argv)

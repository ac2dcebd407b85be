#!/usr/bin/env python3
"""Writes the small TrueType fonts with embedded bitmap strikes that the font
tests read (tests/fixtures/fonts/):

  strike1bit.ttf   empty outlines and a 1-bit strike at 16 pixels
                   (A: a 10 x 12 pattern, B: an 8 x 8 checkerboard)
  bitmaponly.ttf   the same strike without outlines
  colourstrike.ttf one colour (PNG) strike at 16 pixels, without outlines

    python3 tools/make-bitmap-fonts.py [OUTPUT_DIR]

The glyph pattern is printed into GLYPH_A / GLYPH_B below; the tests hold the
same rows.
"""

import os
import struct
import sys
import zlib

PPEM = 16

GLYPH_A = [
    "##########",
    "#........#",
    "#.######.#",
    "#.#....#.#",
    "#.#.##.#.#",
    "#.#.##.#.#",
    "#.#....#.#",
    "#.######.#",
    "#........#",
    "##########",
    "#.#.#.#.#.",
    ".#.#.#.#.#",
]
GLYPH_B = ["#.#.#.#.", ".#.#.#.#"] * 4


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt(tables):
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1, count * 16 - power * 16)
    offset = 12 + 16 * count
    records, body = b"", b""
    for tag in tags:
        data = tables[tag]
        records += struct.pack(">4sIII", tag.encode(), checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return header + records + body


def line_metrics():
    # ascender, descender, widthMax, caret rise/run/offset, min origin and
    # advance side bearings, max before and min after the baseline, padding.
    return struct.pack(">bbBbbbbbbbbb", 12, -4, 12, 1, 0, 0, 0, 0, 12, -4, 0, 0)


def strike_tables(version, bit_depth, images, image_format):
    """EBLC/EBDT (or CBLC/CBDT) with one strike of glyphs 1..len(images)."""
    data = struct.pack(">I", version)
    offsets = []
    for image in images:
        offsets.append(len(data) - 4)
        data += image
    offsets.append(len(data) - 4)
    last = len(images)
    subtable = struct.pack(">HHI", 1, image_format, 4) + b"".join(struct.pack(">I", o) for o in offsets)
    array = struct.pack(">HHI", 1, last, 8)
    size = (struct.pack(">IIII", 8 + 48, len(array) + len(subtable), 1, 0) + line_metrics() + line_metrics()
            + struct.pack(">HHBBBb", 1, last, PPEM, PPEM, bit_depth, 1))
    location = struct.pack(">II", version, 1) + size + array + subtable
    return location, data


def mono_image(rows, bearing_x, advance):
    width, height = len(rows[0]), len(rows)
    image = struct.pack(">BBbbB", height, width, bearing_x, height, advance)
    for row in rows:
        bits = 0
        for c in row:
            bits = bits << 1 | (c == "#")
        pad = (-width) % 8
        image += (bits << pad).to_bytes((width + pad) // 8, "big")
    return image


def png(width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def font(glyph_count, strike, outlines):
    num_glyphs = glyph_count + 1  # .notdef first
    tables = {}
    tables["head"] = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                                 0, -250, 750, 750, 0, 8, 2, 0, 0)
    tables["hhea"] = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 750, -250, 0, 750, 0, 0, 750, 1, 0, 0, 0, 0, 0,
                                 0, 0, num_glyphs)
    tables["hmtx"] = struct.pack(">Hh", 750, 0) * num_glyphs
    if outlines:
        tables["maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, num_glyphs, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                     0)
        tables["loca"] = struct.pack(">%dH" % (num_glyphs + 1), *([0] * (num_glyphs + 1)))
        tables["glyf"] = b"\0\0\0\0"
    else:
        tables["maxp"] = struct.pack(">IH", 0x00005000, num_glyphs)
    # 'A' onwards map to glyphs 1, 2, ...
    last = ord("A") + glyph_count - 1
    tables["cmap"] = (struct.pack(">HHHHI", 0, 1, 3, 1, 12)
                      + struct.pack(">HHHHHHH", 4, 32, 0, 4, 4, 1, 0)
                      + struct.pack(">HHHHHhhHH", last, 0xFFFF, 0, ord("A"), 0xFFFF, 1 - ord("A"), 1, 0, 0))
    family = "Tiny".encode("utf-16-be")
    tables["name"] = struct.pack(">HHHHHHHHH", 0, 1, 18, 3, 1, 0x409, 1, len(family), 0) + family
    tables["post"] = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables.update(strike)
    return sfnt(tables)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../tests/fixtures/fonts")
    mono = [mono_image(GLYPH_A, 1, 12), mono_image(GLYPH_B, 0, 9)]
    eblc, ebdt = strike_tables(0x00020000, 1, mono, 1)
    red = png(8, 8, (255, 0, 0, 255))
    cblc, cbdt = strike_tables(0x00030000, 32, [struct.pack(">BBbbBI", 8, 8, 0, 8, 9, len(red)) + red], 17)
    fonts = {
        "strike1bit.ttf": font(2, {"EBLC": eblc, "EBDT": ebdt}, True),
        "bitmaponly.ttf": font(2, {"EBLC": eblc, "EBDT": ebdt}, False),
        "colourstrike.ttf": font(1, {"CBLC": cblc, "CBDT": cbdt}, False),
    }
    for name, data in fonts.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

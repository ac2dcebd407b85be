#!/usr/bin/env python3
"""Draws the showcase's images and its bitmap font (standard library only).

  make-assets.py [ENGINE_SOURCE_DIR]

Writes, next to this folder: atlas.png + atlas.txt (texture-pack index),
ball.png, pixelfont.png + pixelfont.fnt. The font's glyph shapes are the
engine's own 5x7 rows (2dsg/defaultfontdata.cpp), drawn larger, shaded and
outlined, so the font is coloured and not tintable.

The project's other files: properties.bin from
  tools/make-properties.py examples/showcase/properties.bin --logical-size 320x480 --scale-mode 3 --retina 3
and DejaVuSans.ttf copied from the fonts-dejavu-core package (licence beside it).
"""
import math
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)


def write_png(path, width, height, pixels):
    """pixels: list of (r, g, b, a) rows, top row first."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def blank(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def render(width, height, shade, samples=4):
    """shade(x, y) -> (r, g, b, a) floats 0..1 or None; supersampled, premultiplied while averaging."""
    img = blank(width, height)
    n = samples * samples
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    c = shade(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    if c:
                        r, g, b, a = c
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
            a = acc[3] / n
            if a > 0:
                img[py][px] = tuple(int(round(min(1.0, v) * 255)) for v in
                                    (acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], a))
    return img


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def ball(size, base, light):
    r = size / 2 - 0.5

    def shade(x, y):
        dx, dy = x - size / 2, y - size / 2
        d = math.hypot(dx, dy)
        if d > r:
            return None
        # Light from the upper left.
        hl = math.hypot(dx + r * 0.35, dy + r * 0.35) / (r * 1.4)
        c = mix(light, base, hl)
        edge = max(0.0, (d - r * 0.85) / (r * 0.15))
        c = mix(c, tuple(v * 0.55 for v in base), edge)
        return c + (1.0,)
    return render(size, size, shade)


def polygon_inside(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def star(size, inner, outer_col, inner_col):
    cx = cy = size / 2
    ro = size / 2 - 1
    ri = ro * inner
    pts = []
    for k in range(10):
        ang = -math.pi / 2 + k * math.pi / 5
        rr = ro if k % 2 == 0 else ri
        pts.append((cx + rr * math.cos(ang), cy + rr * math.sin(ang)))

    def shade(x, y):
        if not polygon_inside(x, y, pts):
            return None
        d = math.hypot(x - cx, y - cy) / ro
        return mix(inner_col, outer_col, d) + (1.0,)
    return render(size, size, shade)


def gem(width, height, top_col, bottom_col):
    pts = [(width / 2, 1), (width - 1, height * 0.38), (width / 2, height - 1), (1, height * 0.38)]

    def shade(x, y):
        if not polygon_inside(x, y, pts):
            return None
        c = mix(top_col, bottom_col, y / height)
        if x < width / 2 and y < height * 0.38:
            c = mix(c, (1, 1, 1), 0.35)
        return c + (1.0,)
    return render(width, height, shade)


def ring(size, col):
    r_out = size / 2 - 1
    r_in = r_out - 5

    def shade(x, y):
        d = math.hypot(x - size / 2, y - size / 2)
        if r_in <= d <= r_out:
            return col + (1.0,)
        if d < r_in:
            return col + (0.18,)
        return None
    return render(size, size, shade)


def blit(dst, src, ox, oy):
    for y, row in enumerate(src):
        for x, p in enumerate(row):
            dst[oy + y][ox + x] = p


def make_atlas():
    parts = [
        ("ball", ball(32, (0.15, 0.35, 0.95), (0.75, 0.9, 1.0))),
        ("star", star(32, 0.45, (1.0, 0.55, 0.05), (1.0, 0.95, 0.35))),
        ("gem", gem(24, 32, (0.3, 1.0, 0.55), (0.0, 0.45, 0.25))),
        ("ring", ring(48, (1.0, 1.0, 1.0))),
        ("coin", ball(24, (0.85, 0.6, 0.0), (1.0, 0.95, 0.55))),
        ("ruby", gem(24, 32, (1.0, 0.4, 0.5), (0.55, 0.0, 0.1))),
    ]
    width, height = 128, 128
    img = blank(width, height)
    x, y, line = 0, 0, 0
    index = []
    for name, part in parts:
        h, w = len(part), len(part[0])
        if x + w > width:
            x, y, line = 0, y + line + 2, 0
        blit(img, part, x, y)
        index.append("%s, %d, %d, %d, %d, 0, 0, 0, 0" % (name, x, y, w, h))
        x += w + 2
        line = max(line, h)
    assert y + line <= height
    write_png(os.path.join(OUT, "atlas.png"), width, height, img)
    with open(os.path.join(OUT, "atlas.txt"), "w") as f:
        f.write("\n".join(index) + "\n")
    write_png(os.path.join(OUT, "ball.png"), 32, 32, parts[0][1])


def read_glyph_rows(engine_dir):
    path = os.path.join(engine_dir, "2dsg", "defaultfontdata.cpp")
    text = open(path, encoding="utf-8").read()
    glyphs = {}
    for m in re.finditer(r"\{'(\\.|.)',\s*(\d+),\s*(\d+),\s*(\d+),\s*\{([^}]*)\}\}", text):
        ch = m.group(1)
        if ch.startswith("\\"):
            ch = ch[1]
        rows = [int(v, 16) for v in m.group(5).split(",") if v.strip()]
        glyphs[ord(ch)] = (int(m.group(2)), int(m.group(3)), int(m.group(4)), rows)
    return glyphs


def make_font(engine_dir):
    glyphs = read_glyph_rows(engine_dir)
    scale = 2
    pad = 1  # outline
    base = 7 * scale + pad
    line_height = 11 * scale
    cell_w, cell_h = 5 * scale + 2 * pad, 9 * scale + 2 * pad
    codes = [c for c in range(33, 127) if c in glyphs]
    cols = 256 // (cell_w + 1)
    rows = (len(codes) + cols - 1) // cols
    width = 256
    height = 1
    while height < rows * (cell_h + 1):
        height *= 2
    img = blank(width, height)
    top_col, bottom_col, outline = (1.0, 0.97, 0.6), (1.0, 0.45, 0.1), (0.25, 0.05, 0.2)
    chars = []
    for i, code in enumerate(codes):
        w, h, top, bits = glyphs[code]
        ox, oy = (i % cols) * (cell_w + 1), (i // cols) * (cell_h + 1)
        gw, gh = w * scale + 2 * pad, h * scale + 2 * pad

        def on(px, py):
            gx, gy = px // scale, py // scale
            return 0 <= px < w * scale and 0 <= py < h * scale and bits[gy] >> (w - 1 - gx) & 1

        for py in range(gh):
            for px in range(gw):
                x, y = px - pad, py - pad
                if on(x, y):
                    c = mix(top_col, bottom_col, y / (h * scale))
                    img[oy + py][ox + px] = tuple(int(v * 255) for v in c) + (255,)
                elif any(on(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    img[oy + py][ox + px] = tuple(int(v * 255) for v in outline) + (255,)
        chars.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=%d xadvance=%d page=0 chnl=15"
                     % (code, ox, oy, gw, gh, base - top * scale - pad, (w + 1) * scale))
    chars.insert(0, "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=%d page=0 chnl=15"
                 % (4 * scale))
    write_png(os.path.join(OUT, "pixelfont.png"), width, height, img)
    with open(os.path.join(OUT, "pixelfont.fnt"), "w") as f:
        f.write('info face="Pixel" size=%d bold=0 italic=0 unicode=1 stretchH=100 smooth=0 aa=1 '
                'padding=0,0,0,0 spacing=1,1 outline=1\n' % (9 * scale))
        f.write("common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n"
                % (line_height, base, width, height))
        f.write('page id=0 file="pixelfont.png"\n')
        f.write("chars count=%d\n" % len(chars))
        f.write("\n".join(chars) + "\n")


def main():
    engine_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(OUT, "..", "..")
    make_atlas()
    make_font(engine_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes a project's "properties.bin": display and input settings, as
little-endian int32 and float32 fields with NUL-terminated suffixes.

  make-properties.py OUT [--scale-mode N] [--logical-size WxH]
      [--image-scale SUFFIX=SCALE ...] [--orientation N] [--fps N]
      [--retina N] [--autorotation N] [--mouse-to-touch N]
      [--touch-to-mouse N] [--mouse-touch-order N] [--truncate BYTES]

--truncate cuts the file to its first BYTES bytes (for tests of the reader).
"""
import argparse
import struct
import sys


def build(args):
    out = bytearray()
    width, height = args.logical_size
    out += struct.pack("<iiii", args.scale_mode, width, height, len(args.image_scale))
    for suffix, scale in args.image_scale:
        out += suffix.encode("utf-8") + b"\0"
        out += struct.pack("<f", scale)
    out += struct.pack("<iiiiiii", args.orientation, args.fps, args.retina, args.autorotation,
                       args.mouse_to_touch, args.touch_to_mouse, args.mouse_touch_order)
    return bytes(out)


def size(text):
    w, sep, h = text.partition("x")
    if not sep:
        raise argparse.ArgumentTypeError("expected WxH")
    return int(w), int(h)


def image_scale(text):
    suffix, sep, scale = text.rpartition("=")
    if not sep or "\0" in suffix:
        raise argparse.ArgumentTypeError("expected SUFFIX=SCALE")
    return suffix, float(scale)


def main():
    p = argparse.ArgumentParser(description="Write a project's properties.bin")
    p.add_argument("out")
    p.add_argument("--scale-mode", type=int, default=0)
    p.add_argument("--logical-size", type=size, default=(320, 480))
    p.add_argument("--image-scale", type=image_scale, action="append", default=[])
    p.add_argument("--orientation", type=int, default=0)
    p.add_argument("--fps", type=int, default=60)
    p.add_argument("--retina", type=int, default=0)
    p.add_argument("--autorotation", type=int, default=0)
    p.add_argument("--mouse-to-touch", type=int, default=1)
    p.add_argument("--touch-to-mouse", type=int, default=1)
    p.add_argument("--mouse-touch-order", type=int, default=0)
    p.add_argument("--truncate", type=int, default=None)
    args = p.parse_args()
    data = build(args)
    if args.truncate is not None:
        data = data[:max(0, args.truncate)]
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes a project's "properties.bin": display and input settings, as
little-endian int32 and float32 fields with NUL-terminated suffixes.

  make-properties.py OUT [--scale-mode MODE] [--logical-size WxH]
      [--image-scale SUFFIX=SCALE ...] [--orientation N] [--fps N]
      [--retina N] [--autorotation N] [--mouse-to-touch N]
      [--touch-to-mouse N] [--mouse-touch-order N] [--truncate BYTES]

MODE is a scale mode's name or number (see SCALE_MODES). The folder of OUT
is made when it is missing. --truncate cuts the file to its first BYTES
bytes (for tests of the reader).
"""
import argparse
import os
import struct
import sys

# The scale modes by number, as application:setScaleMode names them.
SCALE_MODES = ["noScale", "center", "pixelPerfect", "letterbox", "crop", "stretch", "fitWidth", "fitHeight"]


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


def int32(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("expected a whole number, not %r" % text)
    if not -2**31 <= value < 2**31:
        raise argparse.ArgumentTypeError("%s is out of range" % text)
    return value


def scale_mode(text):
    names = ", ".join("%d %s" % (i, name) for i, name in enumerate(SCALE_MODES))
    for i, name in enumerate(SCALE_MODES):
        if text.lower() == name.lower() or text == str(i):
            return i
    raise argparse.ArgumentTypeError("unknown scale mode %r (one of: %s)" % (text, names))


def size(text):
    w, sep, h = text.partition("x")
    if not sep:
        raise argparse.ArgumentTypeError("expected WxH")
    w, h = int32(w), int32(h)
    # A stage of no width or height has no scale: every font and sprite on it fails.
    if w < 1 or h < 1:
        raise argparse.ArgumentTypeError("expected WxH of 1 or more each, not %r" % text)
    return w, h


def image_scale(text):
    suffix, sep, scale = text.rpartition("=")
    if not sep or "\0" in suffix:
        raise argparse.ArgumentTypeError("expected SUFFIX=SCALE")
    return suffix, float(scale)


def main():
    p = argparse.ArgumentParser(description="Write a project's properties.bin")
    p.add_argument("out", help="the file to write; its folder is made when missing")
    p.add_argument("--scale-mode", type=scale_mode, default=0, metavar="MODE",
                   help="name or number: " + ", ".join("%d %s" % m for m in enumerate(SCALE_MODES)))
    p.add_argument("--logical-size", type=size, default=(320, 480), metavar="WxH",
                   help="the stage's size in logical pixels (320x480)")
    p.add_argument("--image-scale", type=image_scale, action="append", default=[], metavar="SUFFIX=SCALE",
                   help="an image variant: files named with SUFFIX before the extension hold SCALE times the "
                   "pixels (repeatable)")
    p.add_argument("--orientation", type=int32, default=0, metavar="N",
                   help="0 portrait, 1 landscape left, 2 portrait upside down, 3 landscape right (0)")
    p.add_argument("--fps", type=int32, default=60, metavar="N", help="frames a second: 60 or 30 (60)")
    p.add_argument("--retina", type=int32, default=0, metavar="N",
                   help="draw every pixel of a scaled screen: 0 off, 1 phones, 2 tablets, other all (0)")
    p.add_argument("--autorotation", type=int32, default=0, metavar="N",
                   help="turn with the device (the window): 0 off, 1 phones, 2 tablets, other all (0)")
    p.add_argument("--mouse-to-touch", type=int32, default=1, metavar="N", help="kept, unused on Linux (1)")
    p.add_argument("--touch-to-mouse", type=int32, default=1, metavar="N",
                   help="non-zero: touches also give mouse events (1)")
    p.add_argument("--mouse-touch-order", type=int32, default=0, metavar="N",
                   help="non-zero: the touch event comes before the mouse event made from it (0)")
    p.add_argument("--truncate", type=int, default=None, metavar="BYTES",
                   help="cut the file to its first BYTES bytes (for tests of the reader)")
    args = p.parse_args()
    data = build(args)
    if args.truncate is not None:
        data = data[:max(0, args.truncate)]
    try:
        folder = os.path.dirname(args.out)
        if folder:
            os.makedirs(folder, exist_ok=True)
        with open(args.out, "wb") as f:
            f.write(data)
    except OSError as e:
        print("%s: cannot write %s: %s" % (p.prog, args.out, e.strerror or e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

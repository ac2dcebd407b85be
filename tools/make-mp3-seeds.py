#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_mp3 from the test fixture's frames.

    python3 tools/make-mp3-seeds.py [FIXTURE] [OUT_DIR]

The fixture (tests/fixtures/sound/tone1s.mp3, MPEG-2 layer III, mono) is cut
into frames; the seeds are those frames alone, in short runs, and with the
variations the decoder must take: tags before and after, junk between
frames, a cut last frame, CRC-protected headers, other channel modes,
sampling rates and MPEG versions, and a rate or channel change mid-stream.
"""
import os
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fixture = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/fixtures/sound/tone1s.mp3")
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "fuzz/corpus/fuzz_mp3")

RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
L3_V1 = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)
L3_V2 = (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)


def frame_length(h):
    version, layer = (h >> 19) & 3, (h >> 17) & 3
    bitrate_index, rate_index, padding = (h >> 12) & 15, (h >> 10) & 3, (h >> 9) & 1
    if (h >> 21) != 0x7FF or version == 1 or layer != 1 or bitrate_index in (0, 15) or rate_index == 3:
        return 0
    rate = RATES[version][rate_index]
    if version == 3:
        return 144000 * L3_V1[bitrate_index] // rate + padding
    return 72000 * L3_V2[bitrate_index] // rate + padding


def frames_of(data):
    pos, frames = 0, []
    if data[:3] == b"ID3":
        pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while pos + 4 <= len(data):
        n = frame_length(int.from_bytes(data[pos:pos + 4], "big"))
        if n == 0 or pos + n > len(data):
            break
        frames.append(data[pos:pos + n])
        pos += n
    return frames


def with_header(frame, set_bits=0, clear_bits=0):
    h = (int.from_bytes(frame[:4], "big") | set_bits) & ~clear_bits & 0xFFFFFFFF
    return h.to_bytes(4, "big") + frame[4:]


def id3v2(text):
    frame = b"TIT2" + len(text).to_bytes(4, "big") + b"\0\0" + text
    size = len(frame)
    synchsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
    return b"ID3\x03\x00\x00" + synchsafe + frame


def main():
    with open(fixture, "rb") as f:
        frames = frames_of(f.read())
    if len(frames) < 12:
        sys.exit("make-mp3-seeds: found only %d frames in %s" % (len(frames), fixture))
    run = b"".join(frames[1:9])
    mode_bits = 3 << 6
    seeds = {
        "frame-first": frames[0],
        "frame-second": frames[1],
        "frames-8": run,
        "id3v2-then-frames": id3v2(b"tone") + run,
        "frames-then-id3v1": run + b"TAG" + bytes(125),
        "junk-between-frames": frames[1] + b"\0junk\xff\xe0" + frames[2] + bytes(7) + frames[3],
        "cut-last-frame": run + frames[9][: len(frames[9]) // 2],
        # Protection bit clear: a CRC follows each header.
        "crc-protected": b"".join(with_header(fr, clear_bits=1 << 16) for fr in frames[1:5]),
        "stereo": b"".join(with_header(fr, clear_bits=mode_bits) for fr in frames[1:5]),
        "joint-stereo": b"".join(with_header(fr, set_bits=1 << 6, clear_bits=2 << 6) for fr in frames[1:5]),
        "dual-channel": b"".join(with_header(fr, set_bits=2 << 6, clear_bits=1 << 6) for fr in frames[1:5]),
        # Other versions and rates of the same frames (lengths follow the
        # headers; the decoder resynchronises on what is left over).
        "mpeg1": b"".join(with_header(fr, set_bits=1 << 19) for fr in frames[1:5]),
        "mpeg25": b"".join(with_header(fr, clear_bits=3 << 19) for fr in frames[1:5]),
        "rate-change": b"".join(frames[1:4]) + b"".join(with_header(fr, set_bits=1 << 10) for fr in frames[4:7]),
        "channel-change": b"".join(frames[1:4]) + b"".join(with_header(fr, clear_bits=mode_bits) for fr in frames[4:7]),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name + ".mp3"), "wb") as f:
            f.write(data)
    print("make-mp3-seeds: %d seeds from %d frames in %s" % (len(seeds), len(frames), out))


if __name__ == "__main__":
    main()

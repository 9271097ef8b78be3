#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Converts escape-coded lossless Vexa images of both families with VexaToBmp and checks the BMP
with an independent reader (Pillow), pixel by pixel.

The images are built here without the project's code: every region uses left prediction and
escapes every pixel, so the expected pixels are exactly the raw values.
Usage: independent_reader_check.py VEXA_TO_BMP SCRATCH_DIR
"""
import os
import random
import struct
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(77)


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> (width - 1 - i)) & 1 for i in range(width)]

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def regions(width, height):
    wr, hr = width % 4, height % 4
    wa, ha = width - wr, height - hr
    for y0 in range(0, ha, 4):
        for x0 in range(0, wa, 4):
            yield x0, y0, 4, 4
        if wr:
            yield wa, y0, wr, 4
    if hr:
        for x0 in range(0, wa, 4):
            yield x0, ha, 4, hr
        if wr:
            yield wa, ha, wr, hr


def header(width, height, image_type, version, escape_offset=0):
    head = b"VXIM" + struct.pack("<hhBBBB", width, height, image_type, 0, 0, version)
    return head + (struct.pack("<I", escape_offset) if image_type == 1 else b"")


def lossless16(width, height, pixels):
    writer, escapes = BitWriter(), b""
    for x0, y0, w, h in regions(width, height):
        writer.put(0, 2)
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                writer.put(0b0111, 4)
                escapes += struct.pack("<H", pixels[y * width + x])
    stream = writer.bytes()
    return header(width, height, 1, 0x65, 16 + len(stream)) + stream + escapes


def lossless18(width, height, pixels):
    writer = BitWriter()
    for x0, y0, w, h in regions(width, height):
        writer.put(0, 2)
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                writer.put(0b0111, 4)
                writer.put(pixels[y * width + x], 18)
    return header(width, height, 2, 0x0A) + writer.bytes()


def rgb_from_565(v):
    return ((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3)


def rgb_from_666(v):
    return ((v >> 12) << 2, ((v >> 6) & 63) << 2, (v & 63) << 2)


def check(tool, scratch, name, data, expected, width, height):
    source = os.path.join(scratch, name + ".vxi")
    with open(source, "wb") as out:
        out.write(data)
    run = subprocess.run([tool, source], capture_output=True)
    if run.returncode != 0 or run.stdout or run.stderr:
        sys.exit(f"{name}: exit {run.returncode}, printed {run.stdout!r} {run.stderr!r}")
    with Image.open(source[:-3] + "bmp") as image:
        if image.size != (width, height) or image.mode != "RGB":
            sys.exit(f"{name}: reader sees {image.size} {image.mode}")
        seen = list(image.getdata())
    if seen != expected:
        first = next(i for i in range(len(seen)) if seen[i] != expected[i])
        sys.exit(f"{name}: pixel {first} is {seen[first]}, expected {expected[first]}")


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    rng = random.Random(2026)
    for width, height in [(1, 1), (7, 5), (16, 8), (13, 17)]:
        p16 = [rng.randrange(1 << 16) for _ in range(width * height)]
        check(tool, scratch, f"l16_{width}x{height}", lossless16(width, height, p16),
              [rgb_from_565(v) for v in p16], width, height)
        p18 = [rng.randrange(1 << 18) for _ in range(width * height)]
        check(tool, scratch, f"l18_{width}x{height}", lossless18(width, height, p18),
              [rgb_from_666(v) for v in p18], width, height)
    print("all images match")


if __name__ == "__main__":
    main()

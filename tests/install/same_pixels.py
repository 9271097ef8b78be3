#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""same_pixels.py PPM BMP: exit 0 when a binary PPM holds the pixels of a 24-bit BMP.

The BMP is read as the converter writes it: a 54-byte header, rows bottom-up in B, G, R order,
each padded to four bytes. Kept free of imaging libraries so that it checks the bytes themselves.
"""
import struct
import sys


def read_ppm(path):
    # Four header fields, each ended by one whitespace byte; the pixels may start with any byte.
    data = open(path, "rb").read()
    fields, start = [], 0
    for _ in range(4):
        end = start
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[start:end])
        start = end + 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[start:]


def read_bmp(path):
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24 or height <= 0:
        raise ValueError(f"{path}: not a bottom-up 24-bit BMP")
    stride = (3 * width + 3) & ~3
    rgb = bytearray()
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:3 * width]
        for x in range(width):
            b, g, r = row[3 * x:3 * x + 3]
            rgb += bytes((r, g, b))
    return width, height, bytes(rgb)


def main():
    ppm, bmp = read_ppm(sys.argv[1]), read_bmp(sys.argv[2])
    if ppm != bmp:
        print(f"{sys.argv[1]} differs from {sys.argv[2]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

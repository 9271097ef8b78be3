#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Opens the BMP that VexaToBmp made of the 5 x 7 lossy test image with an independent reader
(Pillow) and compares every pixel with the planes worked out by hand.

Usage: lossy_end_to_end_check.py BMP_PATH
Exit status: 0 when every pixel matches, 1 otherwise, 77 when Pillow is missing.
"""
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(77)

WIDTH, HEIGHT = 5, 7

# Planes of the image at qp 12 (escape width 9, scales of table 0 shifted left by 2), padded
# to 8 x 8 and cropped to 5 x 7. Block (0, 0): red escape +100 at position 2 (row 0, column 1):
# 100 * (13 << 2) = 5200, which the transform turns into the row residual 81 41 -41 -81 over
# 128; blue +1 at position 0: 40, (40 + 32) >> 6 = 1 over 128. Block (0, 1): the mean of the
# left column. Block (1, 0): DiagonalDownLeft over red 209 169 87 47 47 47 47 47, green -1 at
# position 0: (-40 + 32) >> 6 = -1. Block (1, 1): DiagonalDownLeft with A4..A7 taken from the
# start of its own top line (red 159 98 57 47, green 127): red avg3(47, 47, 159) = 75 in its
# third row.
RED = [
    [209, 169, 87, 47, 47],
    [209, 169, 87, 47, 47],
    [209, 169, 87, 47, 47],
    [209, 169, 87, 47, 47],
    [159, 98, 57, 47, 47],
    [98, 57, 47, 47, 47],
    [57, 47, 47, 47, 75],
]
GREEN = [[128] * 5] * 4 + [[127, 127, 127, 127, 128]] * 3
BLUE = [[129] * 5] * 7


def widened(r, g, b):
    """RGB565 packing drops the low bits; widening back leaves them 0."""
    return (r >> 3 << 3, g >> 2 << 2, b >> 3 << 3)


def main():
    image = Image.open(sys.argv[1])
    if image.format != "BMP" or image.size != (WIDTH, HEIGHT) or image.mode != "RGB":
        print("unexpected image:", image.format, image.size, image.mode)
        return 1
    mismatches = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            expected = widened(RED[y][x], GREEN[y][x], BLUE[y][x])
            actual = image.getpixel((x, y))
            if actual != expected:
                print(f"pixel {x},{y}: {actual} instead of {expected}")
                mismatches += 1
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())

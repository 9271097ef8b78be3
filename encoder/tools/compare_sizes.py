#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Sizes and quality of VexaEncode's files beside PNG, QOI and libjpeg-turbo, for the README.

For each photograph: the lossless files against the original PNG, the same quantised pixels
re-encoded as PNG at maximum compression (Pillow) and as QOI (Debian's libqoi-dev header);
and, for lossy, bits per pixel and PSNR at several qp beside cjpeg at 4:4:4 (libjpeg-turbo-progs)
at the quality whose file size comes closest. PSNR is over the three channels of the original
8-bit RGB pixels. Prints markdown tables.

    encoder/tools/compare_sizes.py [--build build/release] IMAGE.png...
"""
import argparse
import io
import math
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

QOI_COUNTER = r"""
#define QOI_IMPLEMENTATION
#include <qoi.h>
#include <stdio.h>
#include <stdlib.h>
/* Reads a binary PPM and prints the size of its QOI encoding. */
int main(int argc, char** argv) {
    FILE* f = fopen(argv[1], "rb");
    int w, h, max;
    if (!f || fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3) return 1;
    fgetc(f);
    unsigned char* rgb = malloc((size_t)w * h * 3);
    if (fread(rgb, 3, (size_t)w * h, f) != (size_t)w * h) return 1;
    qoi_desc desc = {(unsigned)w, (unsigned)h, 3, QOI_SRGB};
    int size = 0;
    void* out = qoi_encode(rgb, &desc, &size);
    if (!out) return 1;
    printf("%d\n", size);
    return 0;
}
"""

QPS = [20, 26, 32, 38, 44]


def psnr(reference, image):
    histogram = ImageChops.difference(reference, image).histogram()
    squared = sum(count * (i % 256) ** 2 for i, count in enumerate(histogram))
    samples = reference.size[0] * reference.size[1] * 3
    return float("inf") if squared == 0 else 10 * math.log10(255 ** 2 * samples / squared)


class Tools:
    def __init__(self, build, work):
        self.encode = os.path.join(build, "encoder", "VexaEncode")
        self.convert = os.path.join(build, "tool", "VexaToBmp")
        self.work = work
        self.qoi = os.path.join(work, "qoi_size")
        subprocess.run(["cc", "-O2", "-x", "c", "-", "-o", self.qoi], input=QOI_COUNTER.encode(),
                       check=True)

    def vexa(self, source, *options):
        """The .vxi file's size and the pixels VexaToBmp makes of it."""
        path = os.path.join(self.work, "image.vxi")
        subprocess.run([self.encode, *options, source, path], check=True)
        subprocess.run([self.convert, path], check=True)
        with Image.open(path[:-3] + "bmp") as decoded:
            return os.path.getsize(path), decoded.convert("RGB")

    def png_size(self, image):
        out = io.BytesIO()
        image.save(out, "PNG", optimize=True, compress_level=9)
        return out.tell()

    def qoi_size(self, image):
        path = os.path.join(self.work, "pixels.ppm")
        image.save(path)
        return int(subprocess.run([self.qoi, path], check=True, capture_output=True).stdout)

    def jpeg(self, source_ppm, quality):
        out = subprocess.run(["cjpeg", "-quality", str(quality), "-sample", "1x1", "-optimize",
                              source_ppm], check=True, capture_output=True).stdout
        decoded = subprocess.run(["djpeg", "-pnm"], input=out, check=True,
                                 capture_output=True).stdout
        return len(out), Image.open(io.BytesIO(decoded)).convert("RGB")

    def jpeg_matching(self, source_ppm, size):
        """The cjpeg quality whose file size is closest to size."""
        low, high = 1, 100
        while low < high:  # the smallest quality whose file is at least size
            middle = (low + high) // 2
            if self.jpeg(source_ppm, middle)[0] < size:
                low = middle + 1
            else:
                high = middle
        candidates = [q for q in (low - 1, low) if 1 <= q <= 100]
        results = [(abs(self.jpeg(source_ppm, q)[0] - size), q) for q in candidates]
        quality = min(results)[1]
        return (quality, *self.jpeg(source_ppm, quality))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()
    for tool in ("cjpeg", "djpeg", "cc"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed")

    work = tempfile.mkdtemp()
    try:
        tools = Tools(args.build, work)
        lossless = ["| image | pixels | original PNG | coding | Vexa | PNG, same pixels, max compression"
                    " | QOI, same pixels |", "|---|---|---|---|---|---|---|"]
        lossy = ["| image | qp | Vexa bpp | Vexa PSNR | cjpeg quality | JPEG bpp | JPEG PSNR |",
                 "|---|---|---|---|---|---|---|"]
        for source in args.images:
            name = os.path.basename(source)
            original = Image.open(source).convert("RGB")
            pixels = original.size[0] * original.size[1]
            for mode in ("lossless16", "lossless18"):
                size, decoded = tools.vexa(source, "--mode", mode)
                lossless.append(f"| {name} | {original.size[0]} x {original.size[1]} | "
                                f"{os.path.getsize(source)} | {mode} | {size} | "
                                f"{tools.png_size(decoded)} | {tools.qoi_size(decoded)} |")
            source_ppm = os.path.join(work, "source.ppm")
            original.save(source_ppm)
            for qp in QPS:
                size, decoded = tools.vexa(source, "--mode", "lossy", "--qp", str(qp))
                quality, jpeg_size, jpeg_decoded = tools.jpeg_matching(source_ppm, size)
                lossy.append(f"| {name} | {qp} | {8 * size / pixels:.3f} | "
                             f"{psnr(original, decoded):.2f} | {quality} | "
                             f"{8 * jpeg_size / pixels:.3f} | {psnr(original, jpeg_decoded):.2f} |")
        print("\n".join(lossless))
        print()
        print("\n".join(lossy))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Rate and distortion of two VexaEncode builds on the same photographs, for the README.

Each build encodes every image at qp 14..50; VexaToBmp of the first build decodes every file, and
PSNR is over the 8-bit RGB of the decoded pixels against the source. For each reference qp the
table gives the base's size and PSNR, the new build's PSNR at the base's size and the new build's
size at the base's PSNR (both read off the new build's curve, PSNR linear in log size between
neighbouring qp). Extra arguments after -- go to the new build's encoder (say, -j 1).

    encoder/tools/rd_compare.py --base /tmp/base/build --new build/release IMAGE.png... [-- OPT...]
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import tempfile

from PIL import Image, ImageChops

REFERENCE_QPS = [26, 32, 38]
CURVE_QPS = list(range(14, 51, 2))


def psnr(reference, image):
    histogram = ImageChops.difference(reference, image).histogram()
    squared = sum(count * (i % 256) ** 2 for i, count in enumerate(histogram))
    samples = reference.size[0] * reference.size[1] * 3
    return float("inf") if squared == 0 else 10 * math.log10(255 ** 2 * samples / squared)


def encoder_of(build):
    return os.path.join(build, "encoder", "VexaEncode")


def point(encoder, converter, source, qp, options, work):
    """(bytes, PSNR) of one encoding."""
    path = os.path.join(work, f"{os.path.basename(encoder)}-{abs(hash((encoder, source, qp)))}.vxi")
    subprocess.run([encoder, "--mode", "lossy", "--qp", str(qp), *options, source, path],
                   check=True, stderr=subprocess.DEVNULL)
    subprocess.run([converter, path], check=True, stdout=subprocess.DEVNULL)
    bmp = path[:-3] + "bmp"
    with Image.open(source) as original, Image.open(bmp) as decoded:
        quality = psnr(original.convert("RGB"), decoded.convert("RGB"))
    size = os.path.getsize(path)
    os.remove(path)
    os.remove(bmp)
    return size, quality


def interpolate(curve, x_of, y_of, x):
    """y at x on a curve of points sorted by x, linear between neighbours (clamped at the ends)."""
    points = sorted(curve, key=x_of)
    for low, high in zip(points, points[1:]):
        if x_of(low) <= x <= x_of(high):
            t = (x - x_of(low)) / (x_of(high) - x_of(low)) if x_of(high) != x_of(low) else 0
            return y_of(low) + t * (y_of(high) - y_of(low))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", required=True, help="build folder of the reference encoder")
    parser.add_argument("--new", default="build/release")
    parser.add_argument("images", nargs="+")
    args, extra = parser.parse_known_args()
    options = [o for o in extra if o != "--"]
    converter = os.path.join(args.base, "tool", "VexaToBmp")
    work = tempfile.mkdtemp()
    try:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            jobs = {}
            for source in args.images:
                for qp in CURVE_QPS:
                    jobs[("base", source, qp)] = pool.submit(
                        point, encoder_of(args.base), converter, source, qp, [], work)
                    jobs[("new", source, qp)] = pool.submit(
                        point, encoder_of(args.new), converter, source, qp, options, work)
            results = {key: job.result() for key, job in jobs.items()}
        print("| image | qp | base bytes | base PSNR | new PSNR at base size | gain dB |"
              " new bytes at base PSNR | size change |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        gains, savings = [], []
        for source in args.images:
            curve = [results[("new", source, qp)] for qp in CURVE_QPS]
            for qp in REFERENCE_QPS:
                size, quality = results[("base", source, qp)]
                new_quality = interpolate(curve, lambda p: math.log(p[0]), lambda p: p[1],
                                          math.log(size))
                new_log_size = interpolate(curve, lambda p: p[1], lambda p: math.log(p[0]),
                                           quality)
                new_size = math.exp(new_log_size) if new_log_size is not None else None
                gain = new_quality - quality if new_quality is not None else None
                change = new_size / size - 1 if new_size is not None else None
                if gain is not None:
                    gains.append(gain)
                if change is not None:
                    savings.append(change)
                print(f"| {os.path.basename(source)} | {qp} | {size} | {quality:.2f} | "
                      f"{new_quality:.2f} | {gain:+.2f} | {new_size:.0f} | {100 * change:+.1f}% |")
        if gains and savings:
            print(f"\nmean gain {sum(gains) / len(gains):+.2f} dB, "
                  f"mean size change {100 * sum(savings) / len(savings):+.1f}%")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

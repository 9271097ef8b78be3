#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Decoding throughput of the vexa Python module on 1 and on N threads: the module releases the
GIL while it decodes, so threads should scale with the cores.

    PYTHONPATH=build/release/python python3 bench/python_threads.py [--threads 8] [FILE.vxi]

Without a file it encodes a 1024 x 768 picture of each coding with VexaEncode (--encoder)."""

import argparse
import os
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import vexa


def make_pictures(encoder, folder):
    from PIL import Image

    width, height = 1024, 768
    picture = Image.effect_mandelbrot((width, height), (-2.2, -1.2, 1.0, 1.2), 60).convert("RGB")
    png = Path(folder) / "picture.png"
    picture.save(png)
    files = []
    for mode in ("lossless16", "lossless18", "lossy"):
        out = Path(folder) / f"{mode}.vxi"
        subprocess.run([encoder, "--mode", mode, str(png), str(out)], check=True)
        files.append(out)
    return files


def rate(data, threads, seconds):
    """Decodes per second over all threads, measured for about `seconds`."""
    counts = [0] * threads
    stop = threading.Event()
    start = threading.Barrier(threads + 1)

    def work(index):
        start.wait()
        while not stop.is_set():
            vexa.decode(data)
            counts[index] += 1

    workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
    for worker in workers:
        worker.start()
    start.wait()
    began = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - began)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", type=Path)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--encoder", default="build/release/encoder/VexaEncode")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        files = options.files or make_pictures(options.encoder, folder)
        print(f"{os.cpu_count()} cores; {options.threads} threads against 1")
        print("| file | size | 1 thread, decodes/s | N threads, decodes/s | speed-up |")
        print("|---|---|---|---|---|")
        for path in files:
            data = path.read_bytes()
            info = vexa.info(data)
            one = rate(data, 1, options.seconds)
            many = rate(data, options.threads, options.seconds)
            print(f"| {path.name} ({info.coding}) | {info.width} x {info.height} | {one:.1f} "
                  f"| {many:.1f} | {many / one:.2f}x |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Markdown tables from vexa_bench's JSON output (median of the repetitions where there are any)."""

import json
import subprocess
import sys

OURS = ["vexa16", "vexa18", "vexa_lossy"]
PEERS = ["qoi", "libpng", "spng", "jpeg444_q90", "webp_lossless", "webp_q90"]
# (numerator, denominator, target or None): the targets are the first three.
RATIOS = [
    ("vexa16", "qoi", 3.0),
    ("vexa18", "qoi", 2.0),
    ("vexa_lossy", "jpeg444_q90", 1.0),
    ("vexa16", "libpng", None),
    ("vexa16", "spng", None),
    ("vexa16", "webp_lossless", None),
    ("vexa_lossy", "webp_q90", None),
]


def machine():
    model, cores = "unknown", "?"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
            elif key.strip() == "CPU(s)":
                cores = value.strip()
    except OSError:
        pass
    return f"{model}, {cores} cores"


def load(path):
    with open(path) as f:
        report = json.load(f)
    results = {}
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            continue
        aggregate = run.get("aggregate_name")
        if aggregate not in (None, "median"):
            continue
        name = run.get("run_name", run["name"])
        results[name] = run
    return report, results


def fmt(value, digits=1):
    return "–" if value is None else f"{value:.{digits}f}"


def ratio_cell(a, b, target):
    """a / b to two places, marked * when below the target; a dash when either is missing."""
    if a is None or b is None:
        return "–"
    ratio = a / b
    miss = target is not None and ratio < target
    return f"{ratio:.2f}{' *' if miss else ''}"


def main():
    report, results = load(sys.argv[1])

    def value(kind, coder, picture, counter):
        run = results.get(f"{kind}/{coder}/{picture}")
        return None if run is None else run.get(counter)

    pictures = []
    for name in results:
        kind, coder, picture = name.split("/")
        if kind == "decode" and picture not in pictures:
            pictures.append(picture)
    pictures.sort(key=lambda p: (p == "mosaic", p))

    context = report.get("context", {})
    print(f"Machine: {machine()}; {context.get('date', '')}")
    print()

    if pictures:
        columns = [("decode", c) for c in OURS] + [("pipeline", c) for c in OURS]
        columns += [("decode", c) for c in PEERS]
        header = [c if k == "decode" else f"{c} pipeline" for k, c in columns]
        print("Decoding speed, MP/s (median):")
        print()
        print("| picture | " + " | ".join(header) + " |")
        print("|---|" + "---:|" * len(columns))
        for picture in pictures:
            cells = [fmt(value(k, c, picture, "MP/s")) for k, c in columns]
            print(f"| {picture} | " + " | ".join(cells) + " |")
        print()

        print("Ours / peer, MP/s ratio (targets: vexa16/qoi >= 3, vexa18/qoi >= 2, "
              "vexa_lossy/jpeg444_q90 >= 1; a miss is marked *):")
        print()
        print("| picture | " + " | ".join(f"{a}/{b}" for a, b, _ in RATIOS) + " |")
        print("|---|" + "---:|" * len(RATIOS))
        for picture in pictures:
            cells = [ratio_cell(value("decode", ours, picture, "MP/s"),
                                value("decode", peer, picture, "MP/s"), target)
                     for ours, peer, target in RATIOS]
            print(f"| {picture} | " + " | ".join(cells) + " |")
        print()

        print("Coded size, bits per pixel:")
        print()
        coders = OURS + [c for c in PEERS if c != "spng"]
        print("| picture | " + " | ".join(coders) + " |")
        print("|---|" + "---:|" * len(coders))
        for picture in pictures:
            cells = [fmt(value("decode", c, picture, "bpp"), 2) for c in coders]
            print(f"| {picture} | " + " | ".join(cells) + " |")
        print()

    c_pictures = [p for p in pictures if any(f"c_native/{c}/{p}" in results for c in OURS)]
    if c_pictures:
        # Time ratios: the C interface's decode against today's library decode (decodeImage), and
        # its RGB888 output against that decode plus the converter's one widening pass.
        pairs = [(c, "c_native", "decode", 1.03) for c in OURS]
        pairs += [(c, "c_rgb888", "widen", 1.0) for c in OURS]
        print("C interface / library decode, time ratio (targets: c_native/decode <= 1.03, "
              "c_rgb888/widen <= 1.00, widen being decodeImage plus one RGB888 pass; "
              "a miss is marked *):")
        print()
        print("| picture | " + " | ".join(f"{c} {a}/{b}" for c, a, b, _ in pairs) + " |")
        print("|---|" + "---:|" * len(pairs))
        for picture in c_pictures:
            cells = []
            for coder, kind, base, target in pairs:
                a = value(kind, coder, picture, "MP/s")
                b = value(base, coder, picture, "MP/s")
                if a is None or b is None:
                    cells.append("–")
                    continue
                ratio = b / a
                cells.append(f"{ratio:.3f}{' *' if ratio > target else ''}")
            print(f"| {picture} | " + " | ".join(cells) + " |")
        print()

    t_pictures = [p for p in pictures if f"c_threads2/vexa_lossy/{p}" in results]
    if t_pictures:
        # Speed ratios of the two-thread C decode: against libjpeg-turbo on one thread, and
        # against the same C decode on one thread. By wall-clock time: the rate counters follow
        # the CPU time of the benchmark's own thread, which leaves out the second thread.
        print("Lossy through the C interface on two threads, speed ratio (target: >= 1.5 "
              "against jpeg444_q90; a miss is marked *):")
        print()
        print("| picture | c_threads2 / jpeg444_q90 | c_threads2 / c_native |")
        print("|---|---:|---:|")
        for picture in t_pictures:
            threads = value("c_threads2", "vexa_lossy", picture, "real_time")
            cells = [ratio_cell(value(kind, coder, picture, "real_time"), threads, target)
                     for kind, coder, target in (("decode", "jpeg444_q90", 1.5),
                                                 ("c_native", "vexa_lossy", None))]
            print(f"| {picture} | " + " | ".join(cells) + " |")
        print()

    sizes = ["1MP", "16MP", "64MP"]
    forms = [("scaling", "new buffer"), ("scaling_reused", "reused buffer")]
    if any(f"{k}/{c}/{s}" in results for k, _ in forms for c in OURS for s in sizes):
        print("Scaling, ns per pixel on mosaics of 1, 16 and 64 megapixels (new buffer: decodeImage,"
              " which returns one; reused buffer: vexa_decode into the buffer of the last decode;"
              " target: 64MP / 1MP within 1.15):")
        print()
        print("| decoder | result | " + " | ".join(sizes) + " | 64MP / 1MP |")
        print("|---|---|" + "---:|" * (len(sizes) + 1))
        for coder in OURS:
            for kind, form in forms:
                cells = [value(kind, coder, s, "ns/px") for s in sizes]
                if not any(cells):
                    continue
                growth = cells[2] / cells[0] if cells[0] and cells[2] else None
                miss = " *" if growth and abs(growth - 1) > 0.15 else ""
                print(f"| {coder} | {form} | " + " | ".join(fmt(c, 2) for c in cells)
                      + f" | {fmt(growth, 2)}{miss} |")
        print()


if __name__ == "__main__":
    main()

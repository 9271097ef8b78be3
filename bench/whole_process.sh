#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process comparison on the 4096 x 4096 mosaic: VexaToBmp on our files against djpeg -bmp on
# the quality-90 4:4:4 JPEG and dwebp -bmp on the WebP files of the same picture, and the copy of a
# file of the BMP's size (the floor: reading and writing the bytes, no decoding). The commands run
# interleaved, one of each per round (bench/interleaved_runs.py), so that they all meet the same
# state of a shared machine; times are medians with the 10th and 90th percentiles, peak memory the
# largest resident set of any run. Prints a markdown table with the machine it ran on.
#
#   bench/whole_process.sh            # needs libjpeg-turbo-progs, webp and python3
#
# VEXA_WHOLE_DIR keeps the mosaic files (and reuses them on the next run); VEXA_WHOLE_RUNS sets
# the number of rounds (default 11); VEXA_WHOLE_BASELINE names another VexaToBmp binary (say, a
# build of main) to run on the same files in the same rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in djpeg dwebp python3; do
    command -v "$tool" >/dev/null || { echo "whole_process.sh: $tool is missing" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target vexa_bench VexaToBmp >/dev/null
converter="$root/build/release/tool/VexaToBmp"

dir="${VEXA_WHOLE_DIR:-$(mktemp -d)}"
if [[ ! -f "$dir/mosaic_q90_444.jpg" ]]; then
    # A coding the encoder refuses is left out of the table; the others still run.
    ./build/release/bench/vexa_bench --write-mosaic "$dir" || true
fi

runs=()
for coding in lossless16 lossless18 lossy; do
    file="$dir/mosaic_$coding.vxi"
    [[ -f "$file" ]] || continue
    runs+=("VexaToBmp $coding=$converter $file")
    if [[ -n "${VEXA_WHOLE_BASELINE:-}" ]]; then
        # A copy of the input, so that the two binaries never write the same BMP file.
        cp "$file" "$dir/baseline_$coding.vxi"
        runs+=("baseline $coding=$VEXA_WHOLE_BASELINE $dir/baseline_$coding.vxi")
    fi
done
runs+=("djpeg -bmp (q90 4:4:4)=djpeg -bmp -outfile $dir/djpeg.bmp $dir/mosaic_q90_444.jpg")
runs+=("dwebp -bmp (lossless)=dwebp -quiet -bmp $dir/mosaic_lossless.webp -o $dir/dwebp_lossless.bmp")
runs+=("dwebp -bmp (q90)=dwebp -quiet -bmp $dir/mosaic_q90.webp -o $dir/dwebp_q90.bmp")

# The floor copies a file exactly as large as the BMP, through user space as a converter would.
"$converter" "$dir/mosaic_lossless16.vxi"
cp "$dir/mosaic_lossless16.bmp" "$dir/floor_source.bin"
runs+=("copy floor (dd, BMP size)=dd if=$dir/floor_source.bin of=$dir/floor_copy.bin bs=4M status=none")

python3 bench/interleaved_runs.py "${VEXA_WHOLE_RUNS:-11}" 2 "${runs[@]}" >"$dir/runs.json"

inputs=()
for coding in lossless16 lossless18 lossy; do
    [[ -f "$dir/mosaic_$coding.vxi" ]] && inputs+=("$coding=$(stat -c %s "$dir/mosaic_$coding.vxi")")
done

python3 - "$dir/runs.json" "${inputs[@]}" <<'PY'
import json, statistics, sys

sys.path.insert(0, "bench")
from bench_table import machine  # the same machine line as the decoding tables

results = json.load(open(sys.argv[1]))
inputs = dict(arg.split("=") for arg in sys.argv[2:])
rounds = len(next(iter(results.values()))["times"])
print(f"Machine: {machine()}; 4096 x 4096 mosaic, {rounds} interleaved rounds")
print()


def percentile(times, fraction):
    ordered = sorted(times)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


median = {name: statistics.median(r["times"]) for name, r in results.items()}
djpeg = next(m for n, m in median.items() if n.startswith("djpeg"))
floor = next(m for n, m in median.items() if n.startswith("copy floor"))
# Time targets per coding: (/ djpeg, / copy floor); every coding must keep its p90 within 1.3x of
# its median and its peak within the input + 16 MiB.
targets = {"lossless16": (0.35, 3.5), "lossless18": (0.6, None), "lossy": (0.8, None)}
mib = 1024 * 1024
print("| command | median ms | p10-p90 ms | p90 / median | / djpeg | / copy floor | peak MiB "
      "| allowed MiB |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for name, r in results.items():
    times = r["times"]
    p10, p90 = percentile(times, 0.1), percentile(times, 0.9)
    to_djpeg, to_floor = median[name] / djpeg, median[name] / floor
    tail, peak = p90 / median[name], r["peak_bytes"]
    coding = name.split()[-1]
    marks = {"djpeg": "", "floor": "", "tail": "", "peak": ""}
    allowed = "–"
    if name.startswith("VexaToBmp"):
        djpeg_target, floor_target = targets[coding]
        marks["djpeg"] = " *" if to_djpeg > djpeg_target else ""
        marks["floor"] = " *" if floor_target and to_floor > floor_target else ""
        marks["tail"] = " *" if tail > 1.3 else ""
        budget = int(inputs[coding]) + 16 * mib
        marks["peak"] = " *" if peak > budget else ""
        allowed = f"{budget / mib:.1f}"
    print(f"| {name} | {median[name] * 1e3:.1f} | {p10 * 1e3:.0f}-{p90 * 1e3:.0f} "
          f"| {tail:.2f}{marks['tail']} | {to_djpeg:.2f}{marks['djpeg']} "
          f"| {to_floor:.2f}{marks['floor']} | {peak / mib:.1f}{marks['peak']} | {allowed} |")
print()
print("Targets for VexaToBmp: lossless16 / djpeg <= 0.35 and / copy floor <= 3.5, lossless18 /"
      " djpeg <= 0.6, lossy / djpeg <= 0.8; p90 within 1.3x of the median; peak within the input"
      " + 16 MiB; * marks a miss.")
PY
[[ -n "${VEXA_WHOLE_DIR:-}" ]] || rm -rf "$dir"

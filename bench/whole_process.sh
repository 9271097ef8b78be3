#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process comparison on the 4096 x 4096 mosaic: VexaToBmp on our files against djpeg -bmp on
# the quality-90 4:4:4 JPEG and dwebp -bmp on the WebP files of the same picture, and the copy of a
# file of the BMP's size (the floor: reading and writing the bytes, no decoding). Times are
# hyperfine medians; peak memory is the maximum resident set of one run under /usr/bin/time -v.
# Prints a markdown table with the machine it ran on.
#
#   bench/whole_process.sh            # needs hyperfine, libjpeg-turbo-progs, webp and time
#
# VEXA_WHOLE_DIR keeps the mosaic files (and reuses them on the next run); VEXA_WHOLE_RUNS sets
# hyperfine's minimum number of runs (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in hyperfine djpeg dwebp /usr/bin/time; do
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

# name|command|pixel bytes the design allows (our converter only: decoded + RGB888 + BMP rows)
runs=()
for coding in lossless16:8 lossless18:9 lossy:8; do
    file="$dir/mosaic_${coding%%:*}.vxi"
    [[ -f "$file" ]] && runs+=("VexaToBmp ${coding%%:*}|$converter $file|${coding##*:}|$file")
done
runs+=("djpeg -bmp (q90 4:4:4)|djpeg -bmp -outfile $dir/djpeg.bmp $dir/mosaic_q90_444.jpg||")
runs+=("dwebp -bmp (lossless)|dwebp -quiet -bmp $dir/mosaic_lossless.webp -o $dir/dwebp_lossless.bmp||")
runs+=("dwebp -bmp (q90)|dwebp -quiet -bmp $dir/mosaic_q90.webp -o $dir/dwebp_q90.bmp||")

# The floor copies a file exactly as large as the BMP, through user space as a converter would.
"$converter" "$dir/mosaic_lossless16.vxi"
cp "$dir/mosaic_lossless16.bmp" "$dir/floor_source.bin"
runs+=("copy floor (dd, BMP size)|dd if=$dir/floor_source.bin of=$dir/floor_copy.bin bs=4M status=none||")

args=()
for run in "${runs[@]}"; do
    IFS='|' read -r name command _ _ <<<"$run"
    args+=(-n "$name" "$command")
done
hyperfine -N --style none --warmup 2 --min-runs "${VEXA_WHOLE_RUNS:-10}" \
    --export-json "$dir/hyperfine.json" "${args[@]}" >/dev/null

memory="$dir/memory.txt"
: >"$memory"
for run in "${runs[@]}"; do
    IFS='|' read -r name command perpixel input <<<"$run"
    # shellcheck disable=SC2086  # the command is a word list by construction
    kb=$(/usr/bin/time -v $command 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
    inputbytes=0
    [[ -n "$input" ]] && inputbytes=$(stat -c %s "$input")
    echo "$name|$kb|${perpixel:-0}|$inputbytes" >>"$memory"
done

python3 - "$dir/hyperfine.json" "$memory" <<'PY'
import json, sys

sys.path.insert(0, "bench")
from bench_table import machine  # the same machine line as the decoding tables

pixels = 4096 * 4096
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
memory = {}
for line in open(sys.argv[2]):
    name, kb, perpixel, inputbytes = line.rstrip("\n").split("|")
    memory[name] = (int(kb) * 1024, int(perpixel), int(inputbytes))

print(f"Machine: {machine()}; 4096 x 4096 mosaic, hyperfine medians")
print()

djpeg = next(r["median"] for n, r in results.items() if n.startswith("djpeg"))
floor = next(r["median"] for n, r in results.items() if n.startswith("copy floor"))
mib = 1024 * 1024
print("| command | median ms | mean ± σ ms | / djpeg | / copy floor | peak RSS MiB | allowed MiB |")
print("|---|---:|---:|---:|---:|---:|---:|")
for name, r in results.items():
    rss, perpixel, inputbytes = memory[name]
    allowed = "–"
    if perpixel:
        budget = (inputbytes + perpixel * pixels) * 1.05
        mark = "" if rss <= budget else " *"
        allowed = f"{budget / mib:.1f}{mark}"
    to_djpeg, to_floor = r["median"] / djpeg, r["median"] / floor
    # The time targets are set for the lossless16 file.
    timed = name == "VexaToBmp lossless16"
    djpeg_mark = " *" if timed and to_djpeg > 0.75 else ""
    floor_mark = " *" if timed and to_floor > 3 else ""
    print(f"| {name} | {r['median'] * 1e3:.1f} | {r['mean'] * 1e3:.1f} ± {r['stddev'] * 1e3:.1f} "
          f"| {to_djpeg:.2f}{djpeg_mark} | {to_floor:.2f}{floor_mark} | {rss / mib:.1f} | {allowed} |")
print()
print("Targets: VexaToBmp lossless16 / djpeg <= 0.75 and / copy floor <= 3; peak RSS within the"
      " input + 8 bytes per pixel + 5% (9 for lossless18, whose 18RGB pixels take 3 bytes);"
      " * marks a miss.")
PY
[[ -n "${VEXA_WHOLE_DIR:-}" ]] || rm -rf "$dir"

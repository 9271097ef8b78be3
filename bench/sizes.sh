#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process cost per pixel from 1 to 64 megapixels: VexaToBmp on the mosaics of the library's
# scaling benchmarks (1, 16 and 64 megapixels) in each coding, and djpeg -bmp on the same
# pictures as quality-90 4:4:4 JPEG, all interleaved round by round (bench/interleaved_runs.py).
# VexaToBmp on the 32 x 32 samples runs in the same rounds: its time is the start-up of a process
# (exec, loading, creating and renaming the output), which the table also takes off the larger
# runs. Prints a markdown table of the median nanoseconds per pixel with the machine it ran on.
#
#   bench/sizes.sh            # needs libjpeg-turbo-progs and python3
#
# VEXA_SIZES_DIR keeps the files (and reuses them on the next run); VEXA_SIZES_RUNS sets the
# rounds (default 11); VEXA_WHOLE_BASELINE names another VexaToBmp binary (say, a build of main) to
# run on the same files in the same rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in djpeg python3; do
    command -v "$tool" >/dev/null || { echo "sizes.sh: $tool is missing" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target vexa_bench VexaToBmp >/dev/null
converter="$root/build/release/tool/VexaToBmp"

dir="${VEXA_SIZES_DIR:-$(mktemp -d)}"
sizes=(1MP 16MP 64MP)
if [[ ! -f "$dir/64MP_q90_444.jpg" ]]; then
    # A coding the encoder refuses is left out of the table; the others still run.
    ./build/release/bench/vexa_bench --write-sizes "$dir" || true
fi

runs=()
for coding in lossless16 lossless18 lossy; do
    cp "samples/coffee-32x32-$coding.vxi" "$dir/start_$coding.vxi"
    runs+=("VexaToBmp $coding start=$converter $dir/start_$coding.vxi")
done
for size in "${sizes[@]}"; do
    for coding in lossless16 lossless18 lossy; do
        file="$dir/${size}_$coding.vxi"
        [[ -f "$file" ]] || continue
        runs+=("VexaToBmp $coding $size=$converter $file")
        if [[ -n "${VEXA_WHOLE_BASELINE:-}" ]]; then
            # A copy of the input, so that the two binaries never write the same BMP file.
            cp "$file" "$dir/baseline_${size}_$coding.vxi"
            runs+=("baseline $coding $size=$VEXA_WHOLE_BASELINE $dir/baseline_${size}_$coding.vxi")
        fi
    done
    runs+=("djpeg -bmp $size=djpeg -bmp -outfile $dir/djpeg_$size.bmp $dir/${size}_q90_444.jpg")
done

python3 bench/interleaved_runs.py "${VEXA_SIZES_RUNS:-11}" 1 "${runs[@]}" >"$dir/runs.json"

python3 - "$dir/runs.json" "${sizes[@]}" <<'PY'
import json, statistics, sys

sys.path.insert(0, "bench")
from bench_table import machine  # the same machine line as the decoding tables

results = json.load(open(sys.argv[1]))
sizes = sys.argv[2:]
pixels = {"1MP": 1024 * 1024, "16MP": 4096 * 4096, "64MP": 8192 * 8192}
rounds = len(next(iter(results.values()))["times"])
print(f"Machine: {machine()}; mosaics of 1, 16 and 64 megapixels, {rounds} interleaved rounds")
print()
print("| command | start-up ms | " + " | ".join(f"{s} ns/pixel" for s in sizes)
      + " | 64MP / 1MP | 64MP / 1MP after start-up | 64MP / 16MP | peak MiB at 64MP |")
print("|---|" + "---:|" * (len(sizes) + 5))
commands = []
for name in results:
    command = name.rsplit(" ", 1)[0]
    if command not in commands:
        commands.append(command)
for command in commands:
    median = {}
    for size in sizes + ["start"]:
        run = results.get(f"{command} {size}")
        if run:
            median[size] = statistics.median(run["times"])
    cost = {s: median[s] * 1e9 / pixels[s] for s in sizes if s in median}
    start = median.get("start")
    after = {s: (median[s] - start) * 1e9 / pixels[s] for s in cost if start is not None}
    def ratio(table, a, b):
        return f"{table[a] / table[b]:.2f}" if a in table and b in table else "–"
    largest = results.get(f"{command} 64MP")
    peak = f"{largest['peak_bytes'] / 1024 / 1024:.1f}" if largest else "–"
    cells = [f"{cost[s]:.2f}" if s in cost else "–" for s in sizes]
    startup = f"{start * 1e3:.2f}" if start is not None else "–"
    print(f"| {command} | {startup} | " + " | ".join(cells)
          + f" | {ratio(cost, '64MP', '1MP')} | {ratio(after, '64MP', '1MP')}"
          + f" | {ratio(cost, '64MP', '16MP')} | {peak} |")
print()
print("Target: cost per pixel within 15% from 1 to 64 megapixels. Start-up: VexaToBmp on a 32 x 32"
      " sample in the same rounds; \"after start-up\" takes it off each run first.")
PY
[[ -n "${VEXA_SIZES_DIR:-}" ]] || rm -rf "$dir"

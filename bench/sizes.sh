#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process cost per pixel from 1 to 64 megapixels: VexaToBmp on the mosaics of the library's
# scaling benchmarks (1, 16 and 64 megapixels) in each coding, and djpeg -bmp on the same
# pictures as quality-90 4:4:4 JPEG, all interleaved round by round (bench/interleaved_runs.py).
# VexaToBmp on the 32 x 32 samples runs in the same rounds: its time is the start-up of a process
# (exec, loading, creating and renaming the output), which the table also takes off the larger
# runs. Every command runs twice per round: over the output of its last run, and into a new file
# ("new output", the earlier output removed outside the timing), as a batch of new pictures
# writes; over an earlier file, the file system writes the new one out when it replaces the old.
# Prints a markdown table of the median nanoseconds per pixel with the machine it ran on.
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
# VexaToBmp NAME SIZE on input FILE, both over its last output and into a new one; a copy of the
# input for each, so that no two commands write the same BMP file.
add_converter_runs() {
    local name=$1 size=$2 binary=$3 file=$4 copy
    for form in over new; do
        copy="$dir/${form}_${name// /_}_$size.vxi"
        cp "$file" "$copy"
        if [[ $form == over ]]; then
            runs+=("$name $size=$binary $copy")
        else
            runs+=("$name (new output) $size@${copy%.vxi}.bmp=$binary $copy")
        fi
    done
}
for coding in lossless16 lossless18 lossy; do
    add_converter_runs "VexaToBmp $coding" start "$converter" "samples/coffee-32x32-$coding.vxi"
done
for size in "${sizes[@]}"; do
    for coding in lossless16 lossless18 lossy; do
        file="$dir/${size}_$coding.vxi"
        [[ -f "$file" ]] || continue
        add_converter_runs "VexaToBmp $coding" "$size" "$converter" "$file"
        if [[ -n "${VEXA_WHOLE_BASELINE:-}" ]]; then
            add_converter_runs "baseline $coding" "$size" "$VEXA_WHOLE_BASELINE" "$file"
        fi
    done
    jpeg="$dir/${size}_q90_444.jpg"
    runs+=("djpeg -bmp $size=djpeg -bmp -outfile $dir/djpeg_$size.bmp $jpeg")
    runs+=("djpeg -bmp (new output) $size@$dir/djpeg_new_$size.bmp=djpeg -bmp -outfile $dir/djpeg_new_$size.bmp $jpeg")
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
    # A converter's start-up in the same form of output.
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

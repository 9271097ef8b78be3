#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Many small files through xargs -P 7, as a photo archive is converted: 200 crops of 640 x 480 from
# the mosaic, VexaToBmp on their lossless16 files against djpeg -bmp on their quality-90 4:4:4
# JPEG files, the two batches interleaved round by round (bench/interleaved_runs.py). Prints a
# markdown table with the machine it ran on.
#
#   bench/many_files.sh       # needs ImageMagick (convert), libjpeg-turbo-progs and python3
#
# VEXA_MANY_DIR keeps the files (and reuses them); VEXA_MANY_RUNS sets the rounds (default 11).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in convert cjpeg djpeg python3; do
    command -v "$tool" >/dev/null || { echo "many_files.sh: $tool is missing" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target vexa_bench VexaToBmp vexa >/dev/null
converter="$root/build/release/tool/VexaToBmp"

dir="${VEXA_MANY_DIR:-$(mktemp -d)}"
if [[ ! -f "$dir/done" ]]; then
    mkdir -p "$dir/vexa" "$dir/jpeg"
    [[ -f "$dir/mosaic.png" ]] || ./build/release/bench/vexa_bench --write-mosaic "$dir" >/dev/null
    # Five grids of 6 x 8 crops, each from its own offset, give 240 crops; 200 are kept.
    for offset in 0 1 2 3 4; do
        convert "$dir/mosaic.png" -crop "3840x3840+$((offset * 64))+$((offset * 48))" +repage \
            -crop 640x480 +repage "$dir/vexa/grid$offset-%02d.png"
    done
    ls "$dir"/vexa/grid*.png | tail -n +201 | xargs rm
    for png in "$dir"/vexa/grid*.png; do
        convert "$png" "$dir/crop.ppm"
        cjpeg -quality 90 -sample 1x1 -outfile "$dir/jpeg/$(basename "$png" .png).jpg" "$dir/crop.ppm"
    done
    ./build/release/cli/vexa encode --quiet --mode lossless16 "$dir"/vexa/*.png
    rm "$dir"/vexa/*.png "$dir/crop.ppm"
    touch "$dir/done"
fi

# Each batch first removes the outputs of its last round, as a first conversion of an archive
# finds none.
cat >"$dir/vexa.sh" <<SH
cd $dir/vexa && rm -f *.bmp && ls *.vxi | xargs -P 7 -n 1 $converter
SH
cat >"$dir/jpeg.sh" <<SH
cd $dir/jpeg && rm -f *.bmp && ls *.jpg | xargs -P 7 -I{} djpeg -bmp -outfile {}.bmp {}
SH
python3 bench/interleaved_runs.py "${VEXA_MANY_RUNS:-11}" 2 "VexaToBmp lossless16=bash $dir/vexa.sh" \
    "djpeg -bmp (q90 4:4:4)=bash $dir/jpeg.sh" >"$dir/runs.json"

python3 - "$dir/runs.json" <<'PY'
import json, statistics, sys

sys.path.insert(0, "bench")
from bench_table import machine

results = json.load(open(sys.argv[1]))
rounds = len(next(iter(results.values()))["times"])
print(f"Machine: {machine()}; 200 files of 640 x 480 through xargs -P 7, {rounds} interleaved rounds")
print()
median = {name: statistics.median(r["times"]) for name, r in results.items()}
djpeg = median["djpeg -bmp (q90 4:4:4)"]
print("| batch | median ms | / djpeg |")
print("|---|---:|---:|")
for name, m in median.items():
    mark = " *" if name.startswith("VexaToBmp") and m / djpeg > 0.75 else ""
    print(f"| {name} | {m * 1e3:.1f} | {m / djpeg:.2f}{mark} |")
print()
print("Target: VexaToBmp lossless16 / djpeg <= 0.75; * marks a miss.")
PY
[[ -n "${VEXA_MANY_DIR:-}" ]] || rm -rf "$dir"

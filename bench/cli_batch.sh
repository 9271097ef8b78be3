#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# A folder of pictures converted in parallel: `vexa decode -j N` (one process, N workers) against
# `xargs -P N VexaToBmp` (one process per file) and `xargs -P N djpeg -bmp` on the same pictures
# as JPEG. The folder holds 500 small pictures (the photographs of bench/images, cut at random
# places and sizes) and 20 large ones (4000 x 3000, cut from the 4096 x 4096 mosaic), a third of
# each in every Vexa coding. Every form runs once per round, in an order that turns each round;
# the outputs are removed between runs, outside the timing. Prints a markdown table of medians
# with the machine it ran on and the ratios to the xargs form of VexaToBmp.
#
#   bench/cli_batch.sh          # needs libjpeg-turbo-progs (cjpeg, djpeg) and python3-pil
#
# VEXA_BATCH_JOBS sets N (default 8), VEXA_BATCH_ROUNDS the timed rounds (default 9; one untimed
# round warms the caches first), VEXA_BATCH_DIR keeps the pictures (and reuses them next time),
# VEXA_BATCH_BASELINE=path/to/vexa adds another build's BMP form to the same rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in cjpeg djpeg xargs /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "cli_batch.sh: $tool is missing" >&2; exit 2; }
done
jobs="${VEXA_BATCH_JOBS:-8}"
rounds="${VEXA_BATCH_ROUNDS:-9}"

cmake --preset release >/dev/null
cmake --build --preset release --target vexa VexaToBmp vexa_bench >/dev/null
vexa="$root/build/release/cli/vexa"
converter="$root/build/release/tool/VexaToBmp"

dir="${VEXA_BATCH_DIR:-$(mktemp -d)}"
if [[ ! -f "$dir/ready" ]]; then
    rm -rf "$dir/png" "$dir/ppm" "$dir/vxi" "$dir/jpg"
    [[ -f "$dir/mosaic/mosaic.png" ]] || ./build/release/bench/vexa_bench --write-mosaic "$dir/mosaic" >/dev/null || true
    /usr/bin/python3 - "$dir" bench/images <<'PY'
import pathlib, random, sys
from PIL import Image

out, images = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
codings = ["lossless16", "lossless18", "lossy"]
for coding in codings:
    (out / "png" / coding).mkdir(parents=True, exist_ok=True)
(out / "ppm").mkdir(exist_ok=True)
photos = [Image.open(p).convert("RGB") for p in sorted(images.glob("*.png"))]
mosaic = Image.open(out / "mosaic" / "mosaic.png").convert("RGB")
rng = random.Random(14)

def cut(picture, width, height):
    x = rng.randrange(picture.width - width + 1)
    y = rng.randrange(picture.height - height + 1)
    return picture.crop((x, y, x + width, y + height))

pictures = []
for k in range(500):
    photo = photos[k % len(photos)]
    width = rng.randrange(photo.width * 3 // 4, photo.width + 1)
    height = rng.randrange(photo.height * 3 // 4, photo.height + 1)
    pictures.append((f"small{k:03}", cut(photo, width, height)))
for k in range(20):
    pictures.append((f"large{k:02}", cut(mosaic, 4000, 3000)))
for k, (name, picture) in enumerate(pictures):
    picture.save(out / "png" / codings[k % 3] / f"{name}.png", compress_level=1)
    picture.save(out / "ppm" / f"{name}.ppm")
PY
    for coding in lossless16 lossless18 lossy; do
        "$vexa" encode --quiet -r -j "$jobs" --mode "$coding" --output-dir "$dir/vxi" "$dir/png/$coding"
    done
    mkdir -p "$dir/jpg"
    find "$dir/ppm" -name '*.ppm' -print0 | xargs -0 -P "$jobs" -I{} \
        sh -c 'cjpeg -quality 90 -sample 1x1 -outfile "$1/$(basename "$2" .ppm).jpg" "$2"' _ "$dir/jpg" {}
    rm -rf "$dir/ppm"
    touch "$dir/ready"
fi
files=$(find "$dir/vxi" -name '*.vxi' | wc -l)
[[ "$files" -eq 520 ]] || { echo "cli_batch.sh: $files Vexa files, not 520" >&2; exit 1; }

# name|command; each command is run by bash -c from the folder that holds the pictures.
forms=(
    "vexa decode -j $jobs --format bmp|'$vexa' decode -q -j $jobs --format bmp -r vxi"
    "xargs -P $jobs VexaToBmp|find vxi -name '*.vxi' -print0 | xargs -0 -P $jobs -n 1 '$converter'"
    "xargs -P $jobs djpeg -bmp|find jpg -name '*.jpg' -print0 | xargs -0 -P $jobs -I{} djpeg -bmp -outfile {}.bmp {}"
    "vexa decode -j $jobs (PNG, level 1)|'$vexa' decode -q -j $jobs -r vxi"
)
if [[ -n "${VEXA_BATCH_BASELINE:-}" ]]; then
    baseline="$(realpath "$VEXA_BATCH_BASELINE")"
    forms+=("baseline vexa decode -j $jobs --format bmp|'$baseline' decode -q -j $jobs --format bmp -r vxi")
fi
times="$dir/times.txt"
: >"$times"
cd "$dir"
for ((round = 0; round <= rounds; ++round)); do
    # A new order each round, seeded by the round so that runs repeat.
    mapfile -t order < <(seq 0 $((${#forms[@]} - 1)) | shuf --random-source=<(yes "$round"))
    for index in "${order[@]}"; do
        form="${forms[index]}"
        name="${form%%|*}"
        find vxi jpg \( -name '*.bmp' -o -name '*.png' \) -delete
        start=$(date +%s%N)
        bash -c "${form#*|}"
        end=$(date +%s%N)
        # Round 0 warms the page cache and the binaries.
        ((round == 0)) || echo "$round|$index|$name|$(((end - start) / 1000))" >>"$times"
    done
done
find vxi jpg \( -name '*.bmp' -o -name '*.png' \) -delete
vxibytes=$(du -cb vxi | tail -1 | cut -f1)
jpgbytes=$(du -cb jpg | tail -1 | cut -f1)
cd "$root"

/usr/bin/python3 - "$times" "$jobs" "$files" "$vxibytes" "$jpgbytes" <<'PY'
import statistics, sys

sys.path.insert(0, "bench")
from bench_table import machine

times_path, jobs, files, vxi_bytes, jpg_bytes = sys.argv[1], *map(int, sys.argv[2:])
runs, order = {}, {}
for line in open(times_path):
    round_, index, name, micros = line.rstrip("\n").split("|")
    runs.setdefault(name, {})[int(round_)] = int(micros) / 1e6
    order[name] = int(index)
names = sorted(runs, key=order.get)
baseline = next(n for n in names if "VexaToBmp" in n)
ours = next(n for n in names if n.startswith("vexa decode") and "bmp" in n)

print(f"Machine: {machine()}; {files} files (500 small, 20 of 4000 x 3000), N = {jobs}, "
      f"{len(runs[baseline])} interleaved rounds, medians")
print()
print("| form | median s | files/s | min s – max s | files/s / xargs VexaToBmp |")
print("|---|---:|---:|---:|---:|")
for name in names:
    seconds = list(runs[name].values())
    median = statistics.median(seconds)
    ratio = statistics.median(runs[baseline][r] / s for r, s in runs[name].items())
    mark = " *" if name == ours and ratio < 1.3 else ""
    print(f"| {name} | {median:.3f} | {files / median:.0f} | {min(seconds):.3f} – "
          f"{max(seconds):.3f} | {ratio:.2f}{mark} |")
print()
print(f"Inputs: {vxi_bytes / 1e6:.1f} MB of Vexa files, {jpg_bytes / 1e6:.1f} MB of JPEG "
      f"(quality 90, 4:4:4). The ratio is the median over the rounds of each round's own ratio. "
      f"Target: vexa decode -j N (BMP) at least 1.3x the files per second of xargs -P N "
      f"VexaToBmp; * marks a miss.")
PY
[[ -n "${VEXA_BATCH_DIR:-}" ]] || rm -rf "$dir"

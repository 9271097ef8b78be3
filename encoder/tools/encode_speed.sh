#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times VexaEncode's lossy coding of an 8000 x 6000 picture side by side with cwebp (webp package)
# on the same PNG, and prints a markdown table of wall seconds, peak resident memory and output
# size, each the median of RUNS runs taken in turn. The picture is a 4 x 4 mosaic of the bench
# photographs, each scaled to 2000 x 1500. Needs a release build and Pillow (python3-pil). With
# BASE_BUILD_DIR, that build's encoder runs too, for a row of the encoder before a change.
#   encoder/tools/encode_speed.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-3}
base=${3:-}
encode=$build/encoder/VexaEncode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/mosaic.png" <<'PY'
import sys
from PIL import Image
names = ["astronaut", "brick", "chelsea", "coffee", "rocket"]
tiles = [Image.open(f"bench/images/{n}.png").convert("RGB").resize((2000, 1500), Image.LANCZOS)
         for n in names]
mosaic = Image.new("RGB", (8000, 6000))
for k in range(16):
    mosaic.paste(tiles[k % len(tiles)], (2000 * (k % 4), 1500 * (k // 4)))
mosaic.save(sys.argv[1], compress_level=1)
PY

declare -A commands=(
    ["VexaEncode --mode lossy --qp 24"]="$encode -q --mode lossy --qp 24 $work/mosaic.png $work/out"
    ["VexaEncode --mode lossy --qp 24 -j 1"]="$encode -q -j 1 --mode lossy --qp 24 $work/mosaic.png $work/out"
    ["cwebp -q 90 -m 4"]="cwebp -quiet -q 90 -m 4 $work/mosaic.png -o $work/out"
)
order=("VexaEncode --mode lossy --qp 24" "cwebp -q 90 -m 4" "VexaEncode --mode lossy --qp 24 -j 1")
if [[ -n $base ]]; then
    commands["base VexaEncode --mode lossy --qp 24"]="$base/encoder/VexaEncode --mode lossy --qp 24 $work/mosaic.png $work/out"
    order+=("base VexaEncode --mode lossy --qp 24")
fi
declare -A seconds memory bytes
for ((r = 0; r < runs; ++r)); do
    for name in "${order[@]}"; do
        # shellcheck disable=SC2086
        read -r s m < <(/usr/bin/time -f "%e %M" ${commands[$name]} 2>&1 >/dev/null | tail -1)
        seconds[$name]+="$s "
        memory[$name]+="$m "
        bytes[$name]=$(stat -c %s "$work/out")
    done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "8000 x 6000, $(nproc) cores, $(date -u +%FT%TZ), median of $runs"
echo
echo "| command | seconds | peak MB | output bytes |"
echo "|---|---:|---:|---:|"
for name in "${order[@]}"; do
    kib=$(median "${memory[$name]}")
    # shellcheck disable=SC2016 # the backquotes are markdown
    printf '| `%s` | %s | %d | %s |\n' "$name" "$(median "${seconds[$name]}")" \
        $((kib * 1024 / 1000000)) "${bytes[$name]}"
done
echo
echo "input PNG: $(stat -c %s "$work/mosaic.png") bytes"

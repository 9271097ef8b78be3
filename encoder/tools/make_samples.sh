#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Regenerates the small Vexa samples in samples/ from the test photographs: one aligned and one
# odd-sized crop, each in every coding. Needs a release build and Pillow (python3-pil).
#   encoder/tools/make_samples.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
encode=$build/encoder/VexaEncode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
Image.open("tests/data/images/coffee-64x48.png").convert("RGB").crop((16, 8, 48, 40)).save(f"{work}/coffee-32x32.png")
Image.open("tests/data/images/chelsea-61x45.png").convert("RGB").crop((16, 12, 45, 33)).save(f"{work}/chelsea-29x21.png")
PY

for name in coffee-32x32 chelsea-29x21; do
  for mode in lossless16 lossless18 lossy; do
    # qp 30 for the lossy ones: visibly lossy, still a fair picture.
    "$encode" --mode "$mode" --qp 30 "$work/$name.png" "samples/$name-$mode.vxi"
  done
done
ls -l samples

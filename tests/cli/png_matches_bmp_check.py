#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""vexa's PNG output read back by Pillow and checked by pngcheck, pixel for pixel against the BMP
that VexaToBmp writes for the same file: written to a file at the lowest, default and highest
compression levels, and piped through standard output.

Usage: png_matches_bmp_check.py VEXA VEXA_TO_BMP SCRATCH_DIR VEXA_FILE...
"""
import io
import os
import shutil
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(1 if os.environ.get("CI") else 77)
if shutil.which("pngcheck") is None:
    print("pngcheck is not installed")
    sys.exit(1 if os.environ.get("CI") else 77)

vexa, vexa_to_bmp, scratch, *samples = sys.argv[1:]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
failures = 0


def check(name, png_bytes, expected):
    global failures
    path = os.path.join(scratch, name)
    with open(path, "wb") as out:
        out.write(png_bytes)
    verdict = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    if verdict.returncode != 0:
        print(f"{name}: pngcheck: {verdict.stdout.strip()}")
        failures += 1
    image = Image.open(io.BytesIO(png_bytes))
    if image.mode != "RGB" or image.size != expected.size:
        print(f"{name}: {image.mode} {image.size}, expected RGB {expected.size}")
        failures += 1
    elif list(image.getdata()) != list(expected.getdata()):
        print(f"{name}: pixels differ from VexaToBmp's BMP")
        failures += 1


for sample in samples:
    base = os.path.splitext(os.path.basename(sample))[0]
    local = os.path.join(scratch, base + ".vxi")
    shutil.copy(sample, local)
    subprocess.run([vexa_to_bmp, local], check=True)
    expected = Image.open(os.path.join(scratch, base + ".bmp")).convert("RGB")
    for level in ("0", "1", "9"):
        out = os.path.join(scratch, f"{base}-{level}.png")
        subprocess.run([vexa, "decode", "--png-level", level, local, "-o", out], check=True)
        with open(out, "rb") as written:
            check(f"{base}-{level}.png", written.read(), expected)
    piped = subprocess.run([vexa, "decode", local, "-o", "-"], check=True, capture_output=True)
    check(f"{base}-piped.png", piped.stdout, expected)

print(f"{len(samples)} files, {failures} failures")
sys.exit(1 if failures else 0)

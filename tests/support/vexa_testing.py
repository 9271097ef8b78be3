# SPDX-License-Identifier: BSD-2-Clause
"""Shared helpers of the Python and integration tests, which CTest runs with pytest on Debian's
python3. CTest passes the built programs and folders in VEXA_* variables."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("VEXA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SAMPLES = sorted((SOURCE_DIR / "samples").glob("*.vxi"))
IN_CI = bool(os.environ.get("CI"))


def require(present, what, package):
    """Skips the test on a developer's machine that lacks a package; in CI a missing package is
    a failure, since CI installs every one of them."""
    if present:
        return
    message = f"{what} is missing (Debian package {package})"
    if IN_CI:
        pytest.fail(message + ": CI must install it in .ci/run")
    pytest.skip(message)


def program(name, package):
    path = shutil.which(name)
    require(path, name, package)
    return path


def built(variable):
    """A program or file of the build, named by CTest."""
    value = os.environ.get(variable)
    if not value:
        pytest.fail(f"{variable} is not set: run these tests through CTest")
    return value


def coding_of(path):
    """The coding a sample's name gives."""
    name = Path(path).stem
    for coding in ("lossless16", "lossless18"):
        if name.endswith(coding):
            return coding
    return "lossy16" if name.endswith("lossy") else "lossless16"


def converter_pixels(path, scratch):
    """The converter's output for a file: (width, height, RGB bytes), read back with Pillow."""
    from PIL import Image

    scratch = Path(scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    copy = scratch / Path(path).name
    shutil.copyfile(path, copy)
    subprocess.run([built("VEXA_TO_BMP"), str(copy)], check=True, capture_output=True)
    with Image.open(copy.with_suffix(".bmp")) as bmp:
        rgb = bmp.convert("RGB")
        return rgb.width, rgb.height, rgb.tobytes()


def encode(picture, destination, mode="lossless16", qp=None):
    """Encodes a Pillow image into a Vexa file with the project's encoder."""
    destination = Path(destination)
    png = destination.with_suffix(".png")
    picture.save(png)
    command = [built("VEXA_ENCODE"), "--mode", mode]
    if qp is not None:
        command += ["--qp", str(qp)]
    subprocess.run(command + [str(png), str(destination)], check=True, capture_output=True)
    return destination


def pattern_picture(width, height):
    """A picture with edges and gradients in every channel, so that a wrong row, column or
    channel order shows."""
    from PIL import Image

    picture = Image.new("RGB", (width, height))
    picture.putdata(
        [
            ((x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1), (x ^ y) & 0xFF)
            for y in range(height)
            for x in range(width)
        ]
    )
    return picture


def truncated(path, keep=0.5):
    """The file cut to a share of its length (the header always stays whole)."""
    data = Path(path).read_bytes()
    return data[: max(16, int(len(data) * keep))]

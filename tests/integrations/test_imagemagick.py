# SPDX-License-Identifier: BSD-2-Clause
"""The ImageMagick delegate through the system's ImageMagick: the files as `cmake --install`
puts them, found through MAGICK_CONFIGURE_PATH, with the built `vexa` on PATH. CTest names the
build, its cmake, the command line and the install folder in VEXA_* variables."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest
from PIL import Image

from vexa_testing import SAMPLES, built, converter_pixels, program, truncated

PACKAGE = "imagemagick"


@pytest.fixture(scope="module")
def magick_env(tmp_path_factory):
    """The environment of an ImageMagick that sees only the system's files and the delegate."""
    scratch = tmp_path_factory.mktemp("imagemagick")
    prefix = scratch / "prefix"
    # DESTDIR keeps an absolute install folder inside the scratch folder too.
    subprocess.run(
        [built("VEXA_CMAKE"), "--install", built("VEXA_BUILD_DIR"), "--prefix", str(prefix),
         "--component", "imagemagick"],
        check=True, capture_output=True, env=dict(os.environ, DESTDIR=str(scratch / "root")),
    )
    config = scratch / "root" / (prefix / built("VEXA_IMAGEMAGICK_CONFIGDIR")).relative_to("/")
    assert sorted(p.name for p in config.iterdir()) == ["delegates.xml", "magic.xml"]
    env = dict(os.environ, MAGICK_CONFIGURE_PATH=str(config), HOME=str(scratch),
               PATH=f"{Path(built('VEXA_CLI')).parent}:{os.environ['PATH']}")
    env.pop("XDG_CONFIG_HOME", None)
    return env


def magick(tool, *arguments, env, cwd=None, check=True):
    return subprocess.run(
        [program(tool, PACKAGE), *map(str, arguments)],
        check=check, capture_output=True, text=True, env=env, cwd=cwd,
    )


def assert_converter_pixels(png, vexa_file, scratch):
    width, height, rgb = converter_pixels(vexa_file, scratch)
    with Image.open(png) as image:
        assert image.format == "PNG"
        assert image.size == (width, height)
        assert image.convert("RGB").tobytes() == rgb, png.name


def test_mogrify_converts_a_folder_to_the_converter_pixels(magick_env, tmp_path):
    folder = tmp_path / "photos"
    folder.mkdir()
    for sample in SAMPLES:
        shutil.copyfile(sample, folder / sample.name)
    program("mogrify", PACKAGE)
    subprocess.run("mogrify -format png *.vxi", shell=True, check=True, cwd=folder, env=magick_env,
                   capture_output=True)
    for sample in SAMPLES:
        assert_converter_pixels(folder / f"{sample.stem}.png", sample, tmp_path / "bmp")


def test_identify_gives_the_size_of_every_sample(magick_env, tmp_path):
    lines = magick("identify", *SAMPLES, env=magick_env).stdout.splitlines()
    assert len(lines) == len(SAMPLES)
    for sample, line in zip(SAMPLES, lines):
        width, height, _ = converter_pixels(sample, tmp_path)
        name, _, size = line.split()[:3]
        assert (name, size) == (str(sample), f"{width}x{height}")


def test_convert_reads_by_extension_by_content_and_from_a_pipe(magick_env, tmp_path):
    sample = SAMPLES[-1]
    bare = tmp_path / "picture"
    shutil.copyfile(sample, bare)
    magick("convert", sample, tmp_path / "named.png", env=magick_env)
    magick("convert", bare, tmp_path / "bare.png", env=magick_env)
    subprocess.run([program("convert", PACKAGE), "-", str(tmp_path / "piped.png")],
                   input=sample.read_bytes(), check=True, capture_output=True, env=magick_env)
    for name in ("named", "bare", "piped"):
        assert_converter_pixels(tmp_path / f"{name}.png", sample, tmp_path / "bmp")


def test_a_damaged_file_fails_with_the_library_reason(magick_env, tmp_path):
    cut = tmp_path / "cut.vxi"
    cut.write_bytes(truncated(SAMPLES[-1]))
    direct = subprocess.run([built("VEXA_CLI"), "decode", str(cut), "-o", str(tmp_path / "x.ppm")],
                            capture_output=True, text=True)
    reason = direct.stderr.strip().split(f"{cut}: ", 1)[1]
    failed = magick("convert", cut, tmp_path / "cut.png", env=magick_env, check=False)
    assert failed.returncode != 0
    assert reason in failed.stderr
    assert not (tmp_path / "cut.png").exists()


# Each name is a shell command if ImageMagick put it into the delegate's command line.
HOSTILE_NAMES = [
    "with spaces.vxi",
    'double "quote".vxi',
    "single 'quote'.vxi",
    "semi; touch injected-semicolon;.vxi",
    '"; touch injected-quote; ".vxi',
    "$(touch injected-dollar).vxi",
    "`touch injected-backtick`.vxi",
    "a & touch injected-ampersand | b.vxi",
]


def test_a_file_name_cannot_run_a_shell_command(magick_env, tmp_path):
    sample = SAMPLES[0]
    for index, name in enumerate(HOSTILE_NAMES):
        shutil.copyfile(sample, tmp_path / name)
        magick("convert", name, f"out-{index}.png", env=magick_env, cwd=tmp_path)
        assert_converter_pixels(tmp_path / f"out-{index}.png", sample, tmp_path / "bmp")
        magick("mogrify", "-format", "png", name, env=magick_env, cwd=tmp_path)
        assert_converter_pixels(tmp_path / Path(name).with_suffix(".png"), sample, tmp_path / "bmp")
    assert sorted(p.name for p in tmp_path.glob("injected*")) == []

# SPDX-License-Identifier: BSD-2-Clause
"""The gdk-pixbuf loader in desktop programs: the thumbnailer entry run as a file manager runs
it, and Eye of GNOME showing a picture under Xvfb, checked on a screenshot. CTest names the
loaders.cache and MIME database in VEXA_PIXBUF_ENVIRONMENT."""

import configparser
import os
import subprocess
import time

import pytest
from PIL import Image, ImageChops

from vexa_testing import SOURCE_DIR, built, converter_pixels, encode, pattern_picture, program

THUMBNAILER = SOURCE_DIR / "integrations" / "gdk-pixbuf" / "vexa.thumbnailer"


@pytest.fixture
def desktop_env(tmp_path):
    environment = built("VEXA_PIXBUF_ENVIRONMENT")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(
        GDK_PIXBUF_MODULE_FILE=f"{environment}/loaders.cache",
        # The scratch MIME database first; /usr/share for GSettings schemas and icons.
        XDG_DATA_DIRS=f"{environment}/share:/usr/share",
        XDG_DATA_HOME=f"{environment}/home",
        HOME=str(tmp_path),
        XDG_CONFIG_HOME=str(tmp_path / "config"),
        XDG_CACHE_HOME=str(tmp_path / "cache"),
    )
    return env


def thumbnail_command(source, output, size):
    """The entry's Exec line with its fields filled as the thumbnail specification says."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(THUMBNAILER)
    section = entry["Thumbnailer Entry"]
    assert section["MimeType"].split(";")[0] == "image/x-vexa"
    program(section["TryExec"], "libgdk-pixbuf2.0-bin")
    fields = {"%s": str(size), "%u": source.as_uri(), "%o": str(output), "%i": str(source)}
    return [fields.get(word, word) for word in section["Exec"].split()]


def test_the_thumbnailer_writes_a_png_without_a_display(desktop_env, tmp_path):
    source = encode(pattern_picture(300, 200), tmp_path / "photo.vxi")
    width, height, rgb = converter_pixels(source, tmp_path / "bmp")
    output = tmp_path / "thumbnail.png"
    subprocess.run(
        thumbnail_command(source, output, 128), check=True, env=desktop_env, capture_output=True
    )
    with Image.open(output) as thumbnail:
        assert thumbnail.format == "PNG"
        assert thumbnail.size in {(128, 85), (128, 86)}
        expected = Image.frombytes("RGB", (width, height), rgb).resize(thumbnail.size)
        difference = ImageChops.difference(thumbnail.convert("RGB"), expected)
        # Scalers differ a little; a wrong row order or channel order differs by far more.
        assert max(sum(band) / len(band) for band in zip(*difference.getdata())) < 6


def screenshot(display, env, path):
    subprocess.run(
        [program("import", "imagemagick"), "-display", display, "-window", "root", str(path)],
        check=True, env=env, capture_output=True,
    )
    with Image.open(path) as shot:
        return shot.convert("RGB")


def matching(image, colour):
    """A mask of the pixels that have exactly this colour."""
    difference = ImageChops.difference(image, Image.new("RGB", image.size, colour))
    red, green, blue = (Image.eval(band, lambda v: 255 if v == 0 else 0) for band in difference.split())
    return ImageChops.multiply(ImageChops.multiply(red, green), blue)


def test_eye_of_gnome_shows_a_vexa_picture(desktop_env, tmp_path):
    eog = program("eog", "eog")
    xvfb = program("Xvfb", "xvfb")
    # The picture inside a frame of pure red, which the converter widens to (248, 0, 0): the
    # frame is found on the screen, and what it encloses must be the converter's pixels.
    picture = pattern_picture(160, 120)
    framed = Image.new("RGB", (166, 126), (255, 0, 0))
    framed.paste(picture, (3, 3))
    source = encode(framed, tmp_path / "framed.vxi")
    width, height, rgb = converter_pixels(source, tmp_path / "bmp")
    expected = Image.frombytes("RGB", (width, height), rgb)

    read, write = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    os.close(write)
    viewer = None
    try:
        with os.fdopen(read) as numbers:
            display = ":" + numbers.readline().strip()
        env = dict(desktop_env, DISPLAY=display)
        viewer = subprocess.Popen(
            [eog, "--new-instance", str(source)], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        frame = None
        deadline = time.monotonic() + 30
        while frame is None and time.monotonic() < deadline:
            time.sleep(0.5)
            shot = screenshot(display, env, tmp_path / "screen.png")
            box = matching(shot, (248, 0, 0)).getbbox()
            if box and (box[2] - box[0], box[3] - box[1]) == (width, height):
                frame = box
        assert frame, f"no {width} x {height} picture on the screen: see {tmp_path}/screen.png"
        shown = shot.crop(frame)
        assert ImageChops.difference(shown, expected).getbbox() is None
    finally:
        if viewer:
            viewer.terminate()
            viewer.wait(10)
        server.terminate()
        server.wait(10)

# SPDX-License-Identifier: BSD-2-Clause
"""The Pillow plugin, through Pillow's own Image.open."""

import io
import shutil
import warnings

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import vexa
import vexa.pillow
from vexa_testing import SAMPLES, coding_of, converter_pixels, encode, pattern_picture, truncated


def test_registered_with_pillow():
    assert Image.registered_extensions()[".vxi"] == "VEXA"
    assert Image.MIME["VEXA"] == "image/x-vexa"
    assert "vexa" in Image.DECODERS


@pytest.mark.parametrize("path", SAMPLES, ids=lambda p: p.name)
def test_open_gives_the_converter_pixels(path, tmp_path):
    width, height, rgb = converter_pixels(path, tmp_path / "bmp")
    # No extension: Pillow must find the format from the bytes.
    bare = tmp_path / "picture"
    shutil.copyfile(path, bare)
    with Image.open(bare) as image:
        assert (image.format, image.mode, image.size) == ("VEXA", "RGB", (width, height))
        assert image.info["coding"] == coding_of(path)
        assert image.get_format_mimetype() == "image/x-vexa"
        assert image.tobytes() == rgb
    # Round trip through PNG, as a user converting would.
    with Image.open(path) as image:
        image.save(tmp_path / "out.png")
    with Image.open(tmp_path / "out.png") as png:
        assert png.tobytes() == rgb


def test_open_from_a_stream_and_thumbnail(tmp_path):
    path = encode(pattern_picture(120, 80), tmp_path / "big.vxi")
    with Image.open(io.BytesIO(path.read_bytes())) as image:
        image.thumbnail((30, 30))
        assert image.size == (30, 20)


@pytest.mark.parametrize(
    "data",
    [b"", b"VXIM", b"VXIM\x04\x00\x04\x00\x01\x00\x00\x0a" + bytes(8), b"\x89PNG\r\n\x1a\n"],
    ids=["empty", "magic-only", "wrong-version", "png-signature"],
)
def test_other_bytes_are_not_claimed(data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


def test_max_image_pixels_is_honoured(monkeypatch, tmp_path):
    path = encode(pattern_picture(40, 25), tmp_path / "thousand.vxi")  # 1000 pixels
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 800)
    with pytest.warns(Image.DecompressionBombWarning):
        Image.open(path).load()
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 400)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(path)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Image.open(path).load()


def test_a_truncated_file_fails_to_load_with_the_library_reason(tmp_path):
    cut = tmp_path / "cut.vxi"
    cut.write_bytes(truncated(SAMPLES[-1]))
    with Image.open(cut) as image:
        with pytest.raises(OSError, match="cannot decode Vexa image: .+") as raised:
            image.load()
    assert isinstance(raised.value.__cause__, vexa.VexaError)


def test_load_truncated_images_gives_the_rows_before_the_fault(monkeypatch, tmp_path):
    path = SAMPLES[-1]
    cut = tmp_path / "cut.vxi"
    cut.write_bytes(truncated(path))
    _, error = vexa.decode_partial(cut.read_bytes())
    rows = error.rows_decoded
    assert rows > 0
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with Image.open(path) as whole, Image.open(cut) as image:
        image.load()
        width = image.width
        assert image.tobytes()[: rows * width * 3] == whole.tobytes()[: rows * width * 3]
        grey = image.getpixel((0, image.height - 1))
        assert grey[0] == grey[1] == grey[2]

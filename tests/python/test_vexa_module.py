# SPDX-License-Identifier: BSD-2-Clause
"""The vexa module against the converter's output and the C interface's errors."""

import threading

import numpy as np
import pytest

import vexa
from vexa_testing import SAMPLES, coding_of, converter_pixels, encode, pattern_picture, truncated

# Byte order of each format in terms of the converter's RGB.
ORDERS = {"RGB": (0, 1, 2), "BGR": (2, 1, 0), "RGBA": (0, 1, 2), "BGRA": (2, 1, 0)}


@pytest.mark.parametrize("path", SAMPLES, ids=lambda p: p.name)
def test_pixels_equal_the_converter_in_every_format(path, tmp_path):
    width, height, rgb = converter_pixels(path, tmp_path)
    data = path.read_bytes()
    assert vexa.info(data)[:3] == (width, height, coding_of(path))
    expected = np.frombuffer(rgb, np.uint8).reshape(height, width, 3)
    for name, order in ORDERS.items():
        pixels = np.asarray(vexa.decode(data, name))
        assert pixels.shape == (height, width, len(name))
        np.testing.assert_array_equal(pixels[:, :, :3], expected[:, :, order], err_msg=name)
        if name.endswith("A"):
            assert (pixels[:, :, 3] == 255).all()


def test_every_coding_at_an_odd_size(tmp_path):
    picture = pattern_picture(37, 23)
    for mode in ("lossless16", "lossless18", "lossy"):
        path = encode(picture, tmp_path / f"odd-{mode}.vxi", mode)
        width, height, rgb = converter_pixels(path, tmp_path / mode)
        assert bytes(vexa.decode(path.read_bytes())) == rgb, mode


def test_numpy_wraps_the_pixels_without_a_copy():
    view = vexa.decode(SAMPLES[0].read_bytes())
    array = np.asarray(view)
    assert array.base is not None and np.shares_memory(array, np.frombuffer(view.obj, np.uint8))
    array[0, 0] = (1, 2, 3)
    assert view.obj[:3] == b"\x01\x02\x03"


def test_replicated_bits_reach_full_intensity(tmp_path):
    white = encode(pattern_picture(8, 8).point(lambda _: 255), tmp_path / "white.vxi")
    data = white.read_bytes()
    assert set(bytes(vexa.decode(data))) == {248, 252}
    assert set(bytes(vexa.decode(data, replicate_bits=True))) == {255}


def header(width=4, height=4, kind=1, version=0x65):
    return (
        b"VXIM"
        + width.to_bytes(2, "little", signed=True)
        + height.to_bytes(2, "little", signed=True)
        + bytes([kind, 0, 0, version, 16, 0, 0, 0])
    )


@pytest.mark.parametrize(
    "data, status",
    [
        (b"", "not a Vexa file"),
        (b"\x89PNG\r\n\x1a\n" + bytes(24), "not a Vexa file"),
        (b"\xff\xd8\xff\xe0\x00\x10JFIF" + bytes(24), "not a Vexa file"),
        (header(version=0x0A), "unsupported version"),
        (header(kind=3), "unsupported coding"),
        (header(width=0), "bad size"),
        (header(height=-4), "bad size"),
        (header()[:10], "truncated"),
        (header(), "truncated"),
    ],
    ids=["empty", "png", "jpeg", "version", "old-encoder", "zero-width", "negative", "short-header",
         "no-data"],
)
def test_errors_carry_the_library_status_and_reason(data, status):
    with pytest.raises(vexa.VexaError) as raised:
        vexa.decode(data)
    error = raised.value
    assert error.status == status
    assert error.reason and str(error) == error.reason
    assert error.rows_decoded == 0
    assert isinstance(error, ValueError)


def test_bad_arguments():
    data = SAMPLES[0].read_bytes()
    with pytest.raises(ValueError, match="format must be one of"):
        vexa.decode(data, "CMYK")
    with pytest.raises(TypeError):
        vexa.decode("not bytes")
    with pytest.raises(vexa.VexaError, match="over the limit") as raised:
        vexa.decode(data, max_pixels=100)
    assert raised.value.status == "over the limit"


def test_any_bytes_like_input_decodes():
    data = SAMPLES[0].read_bytes()
    expected = bytes(vexa.decode(data))
    for source in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        assert bytes(vexa.decode(source)) == expected


@pytest.mark.parametrize("path", SAMPLES, ids=lambda p: p.name)
def test_partial_decode_keeps_the_rows_before_the_fault(path):
    data = path.read_bytes()
    whole = np.asarray(vexa.decode(data))
    # A cut lossless16 file loses the escape stream at its end before any of its rows.
    lossless16 = vexa.info(data).coding == "lossless16"
    status = "escape stream outside the file" if lossless16 else "truncated"
    with pytest.raises(vexa.VexaError) as raised:
        vexa.decode(truncated(path))
    assert raised.value.status == status
    assert raised.value.reason.startswith(status + ": ")
    pixels, error = vexa.decode_partial(truncated(path))
    assert error.status == status
    rows = error.rows_decoded
    assert (0 if lossless16 else 1) <= rows < whole.shape[0]
    part = np.asarray(pixels)
    np.testing.assert_array_equal(part[:rows], whole[:rows])
    rest = part[rows:]
    assert (rest == rest[0, 0]).all() and rest[0, 0, 0] == rest[0, 0, 1] == rest[0, 0, 2]


def test_partial_decode_of_a_sound_file_reports_nothing():
    data = SAMPLES[0].read_bytes()
    pixels, error = vexa.decode_partial(data)
    assert error is None and bytes(pixels) == bytes(vexa.decode(data))


def test_eight_threads_decode_at_once_with_the_same_result(tmp_path):
    paths = [
        encode(pattern_picture(160, 120), tmp_path / f"{mode}.vxi", mode)
        for mode in ("lossless16", "lossless18", "lossy")
    ]
    files = [path.read_bytes() for path in paths]
    expected = [bytes(vexa.decode(data)) for data in files]
    start = threading.Barrier(8)
    failures = []

    def work(index):
        start.wait()
        for round_ in range(30):
            which = (index + round_) % len(files)
            if bytes(vexa.decode(files[which])) != expected[which]:
                failures.append((index, round_))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_ten_thousand_decodes_keep_memory_steady():
    data = SAMPLES[0].read_bytes()
    damaged = truncated(SAMPLES[0])

    def rounds(count):
        for _ in range(count):
            np.asarray(vexa.decode(data)).sum()
            vexa.info(data)
            try:
                vexa.decode(damaged)
            except vexa.VexaError:
                pass
            vexa.decode_partial(damaged)

    rounds(1000)
    before = resident_bytes()
    rounds(10_000)
    grown = resident_bytes() - before
    # Leaking a decoder, an output or an error per call would add megabytes here.
    assert grown < 1 << 20, f"resident memory grew by {grown} bytes"

# SPDX-License-Identifier: BSD-2-Clause
"""Read Vexa still images.

    >>> import vexa, numpy
    >>> data = open("photo.vxi", "rb").read()
    >>> vexa.info(data)
    Info(width=640, height=480, coding='lossless16', table=0, qp=-1)
    >>> pixels = numpy.asarray(vexa.decode(data))   # (480, 640, 3) uint8, no copy

Decoding releases the GIL, so threads decode in parallel. ``import vexa.pillow`` teaches Pillow
to open ``.vxi`` files.
"""

from collections import namedtuple

from . import _vexa
from ._vexa import VexaError

__all__ = ["Info", "VexaError", "decode", "decode_partial", "info", "FORMATS"]

Info = namedtuple("Info", "width height coding table qp")
Info.__doc__ = """The header of a Vexa file: sides in pixels, the coding ('lossless16', 'lossy16'
or 'lossless18'), the lossless16 delta table (0 or 1, else -1) and the lossy qp (else -1)."""

# Pixel formats by name: the C interface's value and the bytes per pixel.
FORMATS = {
    "RGB": (_vexa.FORMAT_RGB888, 3),
    "BGR": (_vexa.FORMAT_BGR888, 3),
    "RGBA": (_vexa.FORMAT_RGBA8888, 4),
    "BGRA": (_vexa.FORMAT_BGRA8888, 4),
}


def info(data):
    """The header of the Vexa file in ``data`` (any bytes-like object), without decoding."""
    return Info(*_vexa.probe(data))


def _format(name):
    try:
        return FORMATS[name]
    except KeyError:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {name!r}") from None


def _shaped(pixels, header, channels):
    return memoryview(pixels).cast("B", (header[1], header[0], channels))


def decode(data, format="RGB", *, max_pixels=0, replicate_bits=False):
    """Decodes a whole Vexa file into a writable memoryview of shape (height, width, channels).

    The memoryview is over a bytearray that nothing else holds: ``numpy.asarray`` wraps it
    without a copy, ``bytes(view)`` or ``view.obj`` give the bytes. ``format`` is "RGB", "BGR",
    "RGBA" or "BGRA". ``max_pixels`` (0 for none) refuses larger images before any memory is
    taken. ``replicate_bits`` widens 5- and 6-bit channels so that full intensity is 255 instead
    of the converter's left shift. Raises VexaError with the library's reason.
    """
    value, channels = _format(format)
    flags = _vexa.FLAG_REPLICATE_BITS if replicate_bits else 0
    pixels, header, _ = _vexa.decode(data, value, flags, max_pixels)
    return _shaped(pixels, header, channels)


def decode_partial(data, format="RGB", *, max_pixels=0, replicate_bits=False):
    """As decode, but truncated or damaged data gives ``(pixels, error)``: the rows decoded
    before the fault (``error.rows_decoded`` of them) with the rest mid-grey, and the VexaError
    that decode would have raised. ``error`` is None for a sound file. Other failures raise."""
    value, channels = _format(format)
    flags = _vexa.FLAG_REPLICATE_BITS if replicate_bits else 0
    pixels, header, error = _vexa.decode(data, value, flags, max_pixels, True)
    return _shaped(pixels, header, channels), error

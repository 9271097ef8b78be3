# SPDX-License-Identifier: BSD-2-Clause
"""A Pillow plugin for Vexa images, registered on import:

    import vexa.pillow
    from PIL import Image
    Image.open("photo.vxi").save("photo.png")

Image.MAX_IMAGE_PIXELS is honoured as for every format (Pillow checks it when the file is
opened), and the decoder refuses anything past twice that. With
ImageFile.LOAD_TRUNCATED_IMAGES, truncated or damaged files load with the rows decoded before
the fault and the rest mid-grey.
"""

from PIL import Image, ImageFile

from . import _vexa

MIME = "image/x-vexa"

# Magic, type byte 1 or 2 and the version byte of that family.
_VERSION_OF_TYPE = {1: 0x65, 2: 0x0A}
_HEADER_BYTES = 16


def _accept(prefix):
    return (
        len(prefix) >= 12
        and prefix[:4] == b"VXIM"
        and _VERSION_OF_TYPE.get(prefix[8]) == prefix[11]
    )


def _decoder_limit():
    # Pillow raises DecompressionBombError past twice MAX_IMAGE_PIXELS; None turns it off.
    limit = Image.MAX_IMAGE_PIXELS
    return 0 if limit is None else 2 * int(limit)


class VexaImageFile(ImageFile.ImageFile):
    format = "VEXA"
    format_description = "Vexa image"

    def _open(self):
        header = self.fp.read(_HEADER_BYTES)
        if not _accept(header):
            raise SyntaxError("not a Vexa image")
        try:
            width, height, coding, table, qp = _vexa.probe(header)
        except _vexa.VexaError as error:
            raise SyntaxError(str(error)) from error
        self._size = (width, height)
        # Pillow 10.1 made mode a read-only property over _mode.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "RGB"
        else:
            self.mode = "RGB"
        self.info["coding"] = coding
        if qp >= 0:
            self.info["qp"] = qp
        self.tile = [("vexa", (0, 0, width, height), 0, None)]


class VexaDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        data = self.fd.read()
        partial = bool(ImageFile.LOAD_TRUNCATED_IMAGES)
        try:
            pixels, _, error = _vexa.decode(
                data, _vexa.FORMAT_RGB888, 0, _decoder_limit(), partial
            )
        except _vexa.VexaError as error:
            raise OSError(f"cannot decode Vexa image: {error}") from error
        self.set_as_raw(bytes(pixels), "RGB")
        return -1, 0


Image.register_open(VexaImageFile.format, VexaImageFile, _accept)
Image.register_decoder("vexa", VexaDecoder)
Image.register_extension(VexaImageFile.format, ".vxi")
Image.register_mime(VexaImageFile.format, MIME)

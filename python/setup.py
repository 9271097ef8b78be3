# SPDX-License-Identifier: BSD-2-Clause
"""Builds the extension for `pip install ./python` from a checkout: CMake builds the static
decoder library from the checkout's sources, and setuptools links the extension against it.
Needs cmake and a C++20 compiler; nothing is downloaded."""

import os
import subprocess
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
CHECKOUT = HERE.parent


class BuildWithDecoder(build_ext):
    def run(self):
        if not (CHECKOUT / "include" / "vexa" / "vexa.h").is_file():
            raise RuntimeError(f"{CHECKOUT} is not a checkout of the decoder: build from it")
        build = Path(tempfile.mkdtemp(prefix="vexa-decoder-"))
        options = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVEXA_BUILD_TESTS=OFF",
            "-DVEXA_BUILD_BENCH=OFF",
            "-DVEXA_PYTHON=OFF",
            "-DVEXA_GDK_PIXBUF_LOADER=OFF",
            "-DVEXA_INSTALL_IDENTIFICATION=OFF",
            "-DVEXA_IMAGEMAGICK_DELEGATE=OFF",
        ]
        subprocess.run(["cmake", "-S", str(CHECKOUT), "-B", str(build), *options], check=True)
        jobs = str(os.cpu_count() or 2)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "vexa_decoder", "-j", jobs], check=True
        )
        library = next(build.rglob("libvexa_decoder.a"))
        for extension in self.extensions:
            extension.extra_objects.append(str(library))
        super().run()


setup(
    ext_modules=[
        Extension(
            "vexa._vexa",
            sources=["src/vexa_module.c"],
            include_dirs=[str(CHECKOUT / "include")],
            libraries=["stdc++"],
        )
    ],
    cmdclass={"build_ext": BuildWithDecoder},
)

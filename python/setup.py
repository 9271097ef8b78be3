# SPDX-License-Identifier: BSD-2-Clause
"""Builds the extension for `pip install ./python` from a checkout: the decoder's C++ sources
are compiled here with the extension and linked into it, so nothing but a C++20 compiler is
needed and nothing is downloaded."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
CHECKOUT = HERE.parent


class BuildWithDecoder(build_ext):
    def build_extensions(self):
        if not (CHECKOUT / "include" / "vexa" / "vexa.h").is_file():
            raise RuntimeError(f"{CHECKOUT} is not a checkout of the decoder: build from there")
        sources = sorted(str(p) for p in (CHECKOUT / "decoder").rglob("*.cpp"))
        options = dict(
            output_dir=self.build_temp,
            include_dirs=[str(CHECKOUT), str(CHECKOUT / "include")],
            extra_postargs=["-std=c++20", "-O2", "-fvisibility=hidden"],
        )
        with ThreadPoolExecutor() as pool:
            objects = list(pool.map(lambda s: self.compiler.compile([s], **options), sources))
        for extension in self.extensions:
            extension.extra_objects += [o for group in objects for o in group]
        super().build_extensions()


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

# SPDX-License-Identifier: BSD-2-Clause
"""The MIME type through real update-mime-database, gio and xdg-mime, and the file(1) magic
through real file(1)."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from vexa_testing import SAMPLES, SOURCE_DIR, program

MIME_XML = SOURCE_DIR / "integrations" / "mime" / "vexa.xml"
MAGIC = SOURCE_DIR / "integrations" / "magic" / "vexa.magic"
SYSTEM_MIME = Path("/usr/share/mime/packages/freedesktop.org.xml")

EXPECTED_FILE_LINES = {
    "chelsea-29x21-lossless16.vxi": "Vexa image, lossless 16-bit, 29 x 21",
    "chelsea-29x21-lossless18.vxi": "Vexa image, lossless 18-bit, 29 x 21",
    "chelsea-29x21-lossy.vxi": "Vexa image, lossy 16-bit, 29 x 21",
    "coffee-32x32-lossless16.vxi": "Vexa image, lossless 16-bit, 32 x 32",
    "coffee-32x32-lossless18.vxi": "Vexa image, lossless 18-bit, 32 x 32",
    "coffee-32x32-lossy.vxi": "Vexa image, lossy 16-bit, 32 x 32",
    "gradient.vxi": "Vexa image, lossless 16-bit, 48 x 32",
}


def others(folder):
    """Files that are not Vexa images, some of them close to one."""
    folder.mkdir(exist_ok=True)
    sample = SAMPLES[0].read_bytes()
    files = {
        "png": (SOURCE_DIR / "tests" / "data" / "images" / "coffee-64x48.png").read_bytes(),
        "text": b"VXIM is how a Vexa file starts\n",
        "wrong-version": sample[:11] + b"\x0a" + sample[12:],
        "wrong-type": sample[:8] + b"\x03" + sample[9:],
    }
    for name, data in files.items():
        (folder / name).write_bytes(data)
    return [folder / name for name in files]


def file_line(path, magic=MAGIC):
    run = subprocess.run(
        [program("file", "file"), "-b", "-m", str(magic), str(path)],
        check=True, capture_output=True, text=True,
    )
    return run.stdout.strip()


def test_the_table_covers_every_sample():
    assert sorted(p.name for p in SAMPLES) == sorted(EXPECTED_FILE_LINES)


@pytest.mark.parametrize("path", SAMPLES, ids=lambda p: p.name)
def test_file_names_coding_and_size(path):
    assert file_line(path) == EXPECTED_FILE_LINES[path.name]
    mime = subprocess.run(
        ["file", "-b", "--mime-type", "-m", str(MAGIC), str(path)],
        check=True, capture_output=True, text=True,
    )
    assert mime.stdout.strip() == "image/x-vexa"


def test_file_claims_no_other_file(tmp_path):
    # With the system's database too, so that the fragment does not override other formats.
    magic = f"{MAGIC}:/usr/share/misc/magic"
    for path in others(tmp_path):
        assert "Vexa" not in file_line(path, magic), path.name
    assert file_line(SAMPLES[0], magic) == EXPECTED_FILE_LINES[SAMPLES[0].name]


@pytest.fixture
def mime_database(tmp_path):
    """A scratch XDG data folder holding the system's types and ours, compiled by the real
    update-mime-database; the environment that makes GIO read only it."""
    update = program("update-mime-database", "shared-mime-info")
    if not SYSTEM_MIME.is_file():
        pytest.fail(f"{SYSTEM_MIME} is missing (Debian package shared-mime-info)")
    packages = tmp_path / "share" / "mime" / "packages"
    packages.mkdir(parents=True)
    shutil.copy(SYSTEM_MIME, packages)
    shutil.copy(MIME_XML, packages)
    subprocess.run([update, str(packages.parent)], check=True, capture_output=True)
    (tmp_path / "home").mkdir()
    env = dict(os.environ)
    env.update(
        XDG_DATA_DIRS=str(tmp_path / "share"),
        XDG_DATA_HOME=str(tmp_path / "home"),
        GIO_USE_VFS="local",
        XDG_CURRENT_DESKTOP="GNOME",
    )
    return env


def gio_type(path, env):
    run = subprocess.run(
        [program("gio", "libglib2.0-bin"), "info", "-a", "standard::content-type", str(path)],
        check=True, capture_output=True, text=True, env=env,
    )
    return run.stdout.split("standard::content-type:")[1].strip()


def xdg_mime_type(path, env):
    run = subprocess.run(
        [program("xdg-mime", "xdg-utils"), "query", "filetype", str(path)],
        check=True, capture_output=True, text=True, env=env,
    )
    return run.stdout.strip()


def test_mime_type_with_and_without_the_extension(mime_database, tmp_path):
    for sample in SAMPLES:
        bare = tmp_path / sample.stem
        shutil.copyfile(sample, bare)
        for path in (sample, bare):
            assert gio_type(path, mime_database) == "image/x-vexa", path
        assert xdg_mime_type(bare, mime_database) == "image/x-vexa"


def test_mime_type_claims_no_other_file(mime_database, tmp_path):
    for path in others(tmp_path / "others"):
        assert gio_type(path, mime_database) != "image/x-vexa", path.name


def test_xdg_mime_outside_gnome_uses_the_file_magic(tmp_path):
    """Outside GNOME and KDE, xdg-mime asks file(1), which reads MAGIC."""
    bare = tmp_path / "picture"
    shutil.copyfile(SAMPLES[0], bare)
    # xdg-mime prefers File::MimeInfo's mimetype where `mimetype --version` works; one that
    # fails comes first on PATH, so file(1) answers on every machine.
    shim = tmp_path / "bin"
    shim.mkdir()
    (shim / "mimetype").write_text("#!/bin/sh\nexit 1\n")
    (shim / "mimetype").chmod(0o755)
    env = dict(os.environ, MAGIC=f"{MAGIC}:/usr/share/misc/magic", XDG_CURRENT_DESKTOP="X-Generic",
               PATH=f"{shim}:{os.environ['PATH']}")
    env.pop("DESKTOP_SESSION", None)
    assert xdg_mime_type(bare, env) == "image/x-vexa"

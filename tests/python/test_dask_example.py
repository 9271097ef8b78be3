# SPDX-License-Identifier: BSD-2-Clause
"""The Dask example converting a folder on a LocalCluster of 4 worker processes."""

import json
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image

from vexa_testing import SAMPLES, SOURCE_DIR, converter_pixels, require, truncated

SCRIPT = SOURCE_DIR / "python" / "examples" / "dask_convert.py"


def run(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)],
                          capture_output=True, text=True, timeout=240)


def test_a_folder_converts_on_four_workers_with_a_report(tmp_path):
    try:
        import distributed  # noqa: F401
    except ImportError:
        distributed = None
    require(distributed, "dask.distributed", "python3-distributed")
    photos = tmp_path / "photos"
    (photos / "more").mkdir(parents=True)
    for sample in SAMPLES:
        shutil.copy(sample, photos)
    shutil.copy(SAMPLES[0], photos / "more" / "nested.vxi")
    (photos / "cut.vxi").write_bytes(truncated(SAMPLES[-1]))
    (photos / "not-vexa.vxi").write_bytes(b"GIF89a" + bytes(40))
    report = tmp_path / "run.jsonl"

    done = run(photos, "-r", "--workers", 4, "--output-dir", tmp_path / "png", "--report", report)
    assert done.returncode == 1, done.stderr  # two inputs fail
    lines = {Path(line["path"]).name: line for line in map(json.loads, report.read_text().splitlines())}
    assert len(lines) == len(SAMPLES) + 3
    for name in ("cut.vxi", "not-vexa.vxi"):
        assert lines[name]["status"] == "failed"
        assert lines[name]["reason"].startswith(str(photos / name) + ": ")
    assert "not a Vexa file" in lines["not-vexa.vxi"]["reason"]
    for sample in SAMPLES:
        line = lines[sample.name]
        assert line["status"] == "converted" and line["size"] == sample.stat().st_size
        width, height, rgb = converter_pixels(sample, tmp_path / "bmp" / sample.stem)
        assert (line["width"], line["height"]) == (width, height)
        with Image.open(line["output"]) as png:
            assert png.tobytes() == rgb
    assert (tmp_path / "png" / "more" / "nested.png").is_file()
    assert done.stderr.strip().endswith(f"{len(SAMPLES) + 1} converted (0 partial), 2 failed, 0 skipped")

    # A second run resumes: everything converted before is skipped.
    again = run(photos, "-r", "--workers", 4, "--output-dir", tmp_path / "png", "--skip-existing")
    assert again.stderr.strip().endswith(f"0 converted (0 partial), 2 failed, {len(SAMPLES) + 1} skipped")


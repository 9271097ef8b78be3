# SPDX-License-Identifier: BSD-2-Clause
"""`pip install ./python` from a copy of the checkout, with no package index, as the README
says; the installed module decodes a sample."""

import shutil
import subprocess
import sys

from vexa_testing import SAMPLES, SOURCE_DIR, require


def test_pip_installs_from_a_checkout_without_an_index(tmp_path):
    pip = subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True)
    require(pip.returncode == 0, "pip", "python3-pip")
    checkout = tmp_path / "checkout"
    for part in ("python", "decoder", "include"):
        shutil.copytree(SOURCE_DIR / part, checkout / part)
    target = tmp_path / "site"
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
         "--target", str(target), str(checkout / "python")],
        check=True, capture_output=True,
    )
    script = (
        "import sys, vexa; print(vexa.__file__); "
        "print(vexa.info(open(sys.argv[1], 'rb').read()).coding)"
    )
    run = subprocess.run(
        [sys.executable, "-c", script, str(SAMPLES[0])],
        check=True, capture_output=True, text=True, env={"PYTHONPATH": str(target)},
    )
    where, coding = run.stdout.split()
    assert where.startswith(str(target)) and coding == "lossless16"

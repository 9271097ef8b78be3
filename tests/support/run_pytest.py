# SPDX-License-Identifier: BSD-2-Clause
"""Runs pytest for CTest: exit 77 (CTest's skip) when pytest is missing or every test skipped,
so a developer's machine without a package shows the test as skipped; in CI (CI set) a missing
pytest or any skipped test fails instead."""

import os
import sys

try:
    import pytest
except ImportError:
    print("pytest is missing (Debian package python3-pytest)")
    sys.exit(1 if os.environ.get("CI") else 77)


class Outcomes:
    def __init__(self):
        self.ran = 0
        self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped += 1
        elif report.when == "call":
            self.ran += 1


outcomes = Outcomes()
status = pytest.main(["-q", "-rs", "-p", "no:cacheprovider", *sys.argv[1:]], plugins=[outcomes])
if status == 0 and outcomes.skipped > 0 and os.environ.get("CI"):
    # CI installs every package, so a skip there is a test that did not run.
    print(f"{outcomes.skipped} skipped in CI, which installs every package (reasons above)")
    sys.exit(1)
if status == 0 and outcomes.ran == 0 and outcomes.skipped > 0:
    sys.exit(77)
sys.exit(int(status))

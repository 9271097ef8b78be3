# SPDX-License-Identifier: BSD-2-Clause
import sys
from pathlib import Path

# The module tests share their marks with the plugin tests.
sys.path.insert(0, str(Path(__file__).parent))

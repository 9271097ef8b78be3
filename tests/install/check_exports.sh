#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Compares the dynamic symbols a shared library defines with a committed list (lines starting
# with # are comments), so that an internal function or a stray template never becomes part of
# the interface unnoticed, and a public one never drops out of it.
# Usage: check_exports.sh LIBRARY EXPECTED_LIST
set -euo pipefail
library=$1 expected=$2
if ! diff -u <(grep -v '^#' "$expected") \
  <(nm -D --defined-only "$library" | awk '{print $NF}' | LC_ALL=C sort); then
  echo "$library: the exported symbols differ from $expected (- expected, + exported)" >&2
  exit 1
fi
readelf -d "$library" | grep -q 'Library soname: \[libvexa_decoder.so.1\]'

#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# CTest's entry for the web tests: `npm test` in web/. A missing tool fails the test in CI (where
# CI is set) and skips it elsewhere (exit 77), naming what is missing.
set -uo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v node >/dev/null || missing+=("nodejs")
command -v npm >/dev/null || missing+=("npm")
command -v python3 >/dev/null || missing+=("python3")
[[ -d node_modules/puppeteer-core ]] || missing+=("the npm packages (npm ci in web/)")
[[ -f dist/vexa-wasm.mjs && -f dist/page.js ]] ||
  missing+=("the web build (emscripten and the npm packages, then configure and build again)")
if [[ -z "${VEXA_CHROMIUM:-}" ]] && ! command -v chromium >/dev/null &&
   ! command -v chromium-browser >/dev/null && ! command -v google-chrome >/dev/null; then
  missing+=("chromium (or VEXA_CHROMIUM naming a browser)")
fi

if ((${#missing[@]} > 0)); then
  printf 'web tests need: %s\n' "${missing[@]}"
  [[ -n "${CI:-}" ]] && exit 1
  exit 77
fi
exec npm test

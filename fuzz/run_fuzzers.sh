#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build/fuzz and runs each one for a bounded time (VEXA_FUZZ_SECONDS, default 60) over a copy
# of its seed and regression corpus. An input that fails is left in build/fuzz/artifacts/; once
# fixed, it belongs in fuzz/regressions/<target>/ so that CTest replays it from then on.
# Needs the Debian packages clang-14 and libclang-rt-14-dev besides the build's own.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${VEXA_FUZZ_SECONDS:-60}"
targets=(decode c_interface cpp_interface image_reader round_trip)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  # The C interface's and the C++ entry points' targets start from the decoder's corpus.
  corpus=$target
  if [[ "$target" == c_interface || "$target" == cpp_interface ]]; then corpus=decode; fi
  # Dotfiles only keep empty directories in the repository.
  find "fuzz/corpus/$corpus" "fuzz/regressions/$target" -type f ! -name '.*' \
    -exec cp {} "$work/$target/" \;
  seeds=("$work/$target")
  if [[ "$target" != image_reader ]]; then seeds+=(samples); fi
  # The decoder may allocate at most 256 bytes per input byte (see decoder/stream_bounds.h), a
  # megabyte at the largest input here; the encoder gets more room. The image readers take
  # inputs up to 64 KiB under 512 MiB: memory follows the rows a PNG holds, and their pixel limit
  # bounds what a small PNG may truly inflate to.
  max_len=4096
  malloc_limit=256
  rss_limit=2048
  case "$target" in
    decode | c_interface) malloc_limit=16 ;;
    cpp_interface) malloc_limit=64 ;;
    image_reader) max_len=65536 malloc_limit=512 rss_limit=512 ;;
  esac
  echo "== $target: ${seconds}s"
  # libFuzzer's progress lines go to a log; the summary, or the failure, is printed.
  log="build/fuzz/$target.log"
  if "build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
      -malloc_limit_mb="$malloc_limit" -rss_limit_mb="$rss_limit" -timeout=10 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" "${seeds[@]}" \
      2>"$log"; then
    grep -E '^Done|stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  else
    tail -n 60 "$log"
    echo "fuzz target $target failed: see build/fuzz/artifacts/$target-*"
    status=1
  fi
done
exit "$status"

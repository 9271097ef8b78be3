#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds vexa_bench in the release preset, runs every benchmark (or those of a filter) with
# repetitions, and prints markdown tables of the medians: MP/s per decoder and picture, our ratios to
# the peers, coded sizes and ns per pixel at 1, 16 and 64 megapixels, with the machine they ran on.
#
#   bench/run_bench.sh                                   # everything, about five minutes
#   bench/run_bench.sh --benchmark_filter='/mosaic$'     # extra flags go to vexa_bench
#
# Repetitions run in random order across benchmarks, so a burst of load elsewhere on the machine
# spreads over every decoder instead of skewing one ratio. VEXA_BENCH_REPETITIONS (default 5) and
# VEXA_BENCH_MIN_TIME (seconds per repetition, default 0.2) trade time for steadier medians;
# VEXA_BENCH_JSON keeps the raw results at that path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset release >/dev/null
cmake --build --preset release --target vexa_bench >/dev/null

json="${VEXA_BENCH_JSON:-$(mktemp)}"
./build/release/bench/vexa_bench \
    --benchmark_format=json \
    --benchmark_repetitions="${VEXA_BENCH_REPETITIONS:-5}" \
    --benchmark_min_time="${VEXA_BENCH_MIN_TIME:-0.2}" \
    --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    "$@" >"$json" || echo "warning: some benchmarks failed; their rows are missing" >&2

python3 bench/bench_table.py "$json"
[[ -n "${VEXA_BENCH_JSON:-}" ]] || rm -f "$json"

#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Line and branch coverage of the decoder (and the conversion functions) that the corpora reach:
# builds the replayers with clang's source-based coverage into build/fuzz-coverage, replays the
# seed and regression corpora plus any directories given as arguments (e.g. a corpus grown by a
# long fuzzing run), and prints llvm-cov's report.
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-fprofile-instr-generate -fcoverage-mapping"
# The C compiler too: the project builds C sources, and the linker flags reach its check.
cmake -S . -B build/fuzz-coverage -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DVEXA_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz-coverage -j "$(nproc)" \
  --target decode_replay c_interface_replay cpp_interface_replay round_trip_replay >/dev/null

profiles="build/fuzz-coverage/profiles"
rm -rf "$profiles" && mkdir -p "$profiles"
LLVM_PROFILE_FILE="$profiles/decode-%p.profraw" build/fuzz-coverage/fuzz/decode_replay \
  fuzz/corpus/decode fuzz/regressions/decode samples "$@" >/dev/null 2>&1
# The interfaces' targets start from the decoder's corpus.
for target in c_interface cpp_interface; do
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "build/fuzz-coverage/fuzz/${target}_replay" \
    fuzz/corpus/decode "fuzz/regressions/$target" samples "$@" >/dev/null 2>&1
done
LLVM_PROFILE_FILE="$profiles/round_trip-%p.profraw" build/fuzz-coverage/fuzz/round_trip_replay \
  fuzz/corpus/round_trip fuzz/regressions/round_trip >/dev/null 2>&1
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
llvm-cov-14 report build/fuzz-coverage/fuzz/decode_replay \
  -object build/fuzz-coverage/fuzz/c_interface_replay \
  -object build/fuzz-coverage/fuzz/cpp_interface_replay \
  -instr-profile="$profiles/merged.profdata" "$PWD/decoder" "$PWD/tool/bmp_output.cpp"

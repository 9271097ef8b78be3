#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix and checks it as its users meet it: the tools, manual
# pages and licence are there; a C99 program (the example of docs/api.md, built with plain cc and
# pkg-config) and a C++ program (find_package(Vexa), and pkg-config) decode each coding into
# RGB888 and give the pixels of the installed converter's BMP. With a shared library installed,
# the programs link that one.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1 source=$2 scratch=$3
rm -rf "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for tool in VexaToBmp VexaEncode vexa; do
  test -x "$prefix/bin/$tool"
done
test -f "$prefix/share/man/man1/VexaToBmp.1"
test -f "$prefix/share/man/man1/VexaEncode.1"
cmp "$source/LICENSE" "$prefix/share/doc/VexaToBmp/LICENSE"
test -f "$prefix/share/man/man1/vexa.1"
test -f "$prefix/share/bash-completion/completions/vexa"

libdir=$(dirname "$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
grep -qx 'License: BSD-2-Clause' "$libdir/pkgconfig/vexa.pc"
if pkg-config --cflags vexa | grep -q -- '-std='; then
  echo "vexa.pc asks for a language standard" >&2
  exit 1
fi

target=Vexa::decoder
rpath=()
if [ -e "$libdir/libvexa_decoder.so" ]; then
  target=Vexa::decoder_shared
  rpath=("-Wl,-rpath,$libdir")
fi

mkdir -p "$scratch/c" "$scratch/cxx" "$scratch/images"
sed -n '/^```c$/,/^```$/p' "$source/docs/api.md" | sed '1d;$d' >"$scratch/c/example.c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror "$scratch/c/example.c" -o "$scratch/c/consumer" \
  $(pkg-config --cflags --libs vexa) "${rpath[@]}"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -pedantic -Werror "$source/tests/install/consumer/main.cpp" \
  -o "$scratch/cxx/consumer" $(pkg-config --cflags --libs vexa) "${rpath[@]}"
cmake -S "$source/tests/install/consumer" -B "$scratch/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVEXA_CONSUMER_TARGET="$target" >/dev/null
cmake --build "$scratch/with-cmake" >/dev/null

consumers=("$scratch/c/consumer" "$scratch/cxx/consumer" "$scratch/with-cmake/consumer")
if [ "$target" = Vexa::decoder_shared ]; then
  for consumer in "${consumers[@]}"; do
    ldd "$consumer" | grep -q "libvexa_decoder.so.1 => $libdir/"
  done
fi

for sample in "$source"/samples/chelsea-29x21-*.vxi; do
  name=$(basename "$sample" .vxi)
  cp "$sample" "$scratch/images/$name.vxi"
  "$prefix/bin/VexaToBmp" "$scratch/images/$name.vxi"
  for consumer in "${consumers[@]}"; do
    "$consumer" "$sample" "$scratch/images/$name.ppm"
    python3 "$source/tests/install/same_pixels.py" "$scratch/images/$name.ppm" \
      "$scratch/images/$name.bmp"
  done
done
echo "installed library: C and C++ consumers decode every coding like the converter ($target)"

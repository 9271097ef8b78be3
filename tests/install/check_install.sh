#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a small consumer against it, once through
# find_package(Vexa) and once through pkg-config; both must decode a sample.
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
test -f "$prefix/share/man/man1/vexa.1"
test -f "$prefix/share/bash-completion/completions/vexa"

sample=$source/samples/gradient.vxi
cmake -S "$source/tests/install/consumer" -B "$scratch/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/with-cmake" >/dev/null
test "$("$scratch/with-cmake/consumer" "$sample")" = "48x32"

libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
mkdir -p "$scratch/with-pkg-config"
# shellcheck disable=SC2046
c++ "$source/tests/install/consumer/main.cpp" -o "$scratch/with-pkg-config/consumer" \
  $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs vexa)
test "$("$scratch/with-pkg-config/consumer" "$sample")" = "48x32"
echo "installed library builds with find_package and pkg-config"

#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# What gdk-pixbuf needs to find the built loader, made by the real tools into OUT:
#   OUT/loaders.cache  from gdk-pixbuf-query-loaders, for the Vexa loader and the system's loaders;
#   OUT/share/mime     from update-mime-database, the system's types and image/x-vexa. gdk-pixbuf
#                      picks a loader by the type GIO guesses, so the type must be known.
# Usage: make_pixbuf_environment.sh QUERY_LOADERS MODULE SYSTEM_LOADERS MIME_XML OUT [PRELOAD]
# PRELOAD: sanitizer runtimes that an instrumented module needs in an uninstrumented program.
set -eu
query=$1 module=$2 system=$3 mime_xml=$4 out=$5
mkdir -p "$out/share/mime/packages" "$out/home"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime_xml" "$out/share/mime/packages/"
XDG_DATA_DIRS="$out/share" update-mime-database "$out/share/mime"
LD_PRELOAD=${6:-} ASAN_OPTIONS=detect_leaks=0 "$query" "$module" "$system"/*.so >"$out/loaders.part"
grep -q '"vexa"' "$out/loaders.part" || { echo "the Vexa loader is not in the cache" >&2; exit 1; }
mv "$out/loaders.part" "$out/loaders.cache"

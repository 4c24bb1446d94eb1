#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Assembles the R package velkor in a build folder and makes its source tarball:
#
#   r/build.sh [OUT]    (default: build-r in the project folder)
#
# OUT/velkor/ gets r/'s DESCRIPTION, NAMESPACE, LICENSE, R/, man/, demo/, tests/,
# cleanup and src/ (the R host layer), the core's sources (CORE_SOURCES,
# SELECTION_SOURCES, FILTERING_SOURCES of buildtools/lists.txt) and the headers of
# INCLUDE_DIRS but mex, each under src/ in its folder of the project, a
# src/Makevars.in that compiles them as C++17 (CXX_STD from STD_FLAGS_GNU), and
# configure with the flags FP_FLAGS_GNU and VISIBILITY_FLAGS_GNU to try. Then
# `R CMD build` makes OUT/velkor_<VERSION>.tar.gz. The core is copied, not kept
# in r/, so that the package compiles the very files every other build does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-r}
lists="$root/buildtools/lists.txt"

# The words of one NAME = value line of lists.txt.
list() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$lists"; }

version=$(list VERSION)
described=$(sed -n 's/^Version:[[:space:]]*//p' "$root/r/DESCRIPTION")
if [ "$version" != "$described" ]; then
  echo "r/DESCRIPTION has Version $described, buildtools/lists.txt VERSION $version" >&2
  exit 1
fi
std=$(list STD_FLAGS_GNU)
case "$std" in
  -std=c++[0-9][0-9]) cxx_std="CXX${std#-std=c++}" ;;
  *) echo "STD_FLAGS_GNU ($std) is not one -std=c++NN flag" >&2; exit 1 ;;
esac

mkdir -p "$out"
out=$(cd "$out" && pwd)
pkg="$out/velkor"
rm -rf "$pkg" "$out/velkor_$version.tar.gz"
mkdir -p "$pkg/src"
for part in DESCRIPTION NAMESPACE LICENSE R man demo tests cleanup; do
  cp -R "$root/r/$part" "$pkg/"
done
cp "$root/r/src/"*.cpp "$pkg/src/"

sources=$(list CORE_SOURCES; list SELECTION_SOURCES; list FILTERING_SOURCES)
objects="velkor_r.o"
for source in $sources; do
  mkdir -p "$pkg/src/$(dirname "$source")"
  cp "$root/$source" "$pkg/src/$source"
  objects="$objects ${source%.cpp}.o"
done
includes=""
for dir in $(list INCLUDE_DIRS); do
  [ "$dir" = mex ] && continue
  mkdir -p "$pkg/src/$dir"
  cp "$root/$dir/"*.h "$pkg/src/$dir/"
  includes="$includes -I$dir"
done

# One object a line, so that the file reads as the lists do.
{
  echo "# SPDX-License-Identifier: BSD-3-Clause"
  echo "# Made by r/build.sh from buildtools/lists.txt; configure writes src/Makevars from it."
  echo "CXX_STD = $cxx_std"
  echo "PKG_CPPFLAGS =$includes"
  echo "PKG_CXXFLAGS = @VELKOR_CXXFLAGS@"
  echo "PKG_LIBS = @VELKOR_LIBS@"
  printf 'OBJECTS ='
  for object in $objects; do printf ' \\\n  %s' "$object"; done
  echo
} > "$pkg/src/Makevars.in"
sed "s|@FLAGS@|$(list FP_FLAGS_GNU) $(list VISIBILITY_FLAGS_GNU)|" "$root/r/configure" > "$pkg/configure"
chmod +x "$pkg/configure" "$pkg/cleanup"

cd "$out"
R CMD build --no-manual velkor
echo "$out/velkor_$version.tar.gz"

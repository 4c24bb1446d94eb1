#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Octave package's Makefile on macOS, tried here: the tarball is unpacked and
# its src/Makefile run with a stand-in for macOS Octave's mkoctfile, which says
# the host is Darwin, compiles with the macOS build's compiler (Zig, for the
# build's architecture and minimum macOS) against Octave's headers, and links
# with the Mach-O linker the macOS modules are linked with (ld64.lld), as a
# bundle whose host functions resolve when Octave loads it (the host's libraries
# are not here). The linker rejects the ELF version script, so this fails unless
# the Makefile picks the macOS flags; each module must then export the two entry
# points and nothing else.
#   makefile_macos_test.sh TARBALL WORK
# with, in the environment, CXX (the compiler wrapper), LINKER, ARCH, MACOS_MIN,
# MACOS_SDK, SDK_DIR (with usr/lib/libSystem.tbd), RUNTIME (the C++ runtime
# archives, space-separated), OCTAVE_INCFLAGS, NM and OBJDUMP.
set -euo pipefail
tarball=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
tar -xzf "$tarball" -C "$work"
src=$(echo "$work"/*/src)

cat >"$work/mkoctfile" <<'EOF'
#!/usr/bin/env bash
# A stand-in for macOS Octave's mkoctfile: -p VAR, and --mex compiling (-c) or linking.
set -euo pipefail
if [ "$1" = -p ]; then
  case "$2" in
    CANONICAL_HOST_TYPE) echo "$ARCH-apple-darwin20.6.0" ;;
    CXXFLAGS) echo "-O2" ;;
    *) echo "stand-in mkoctfile: no variable $2" >&2; exit 1 ;;
  esac
  exit 0
fi
[ "$1" = --mex ] || { echo "stand-in mkoctfile: --mex expected" >&2; exit 1; }
shift
compile=0 out="" args=() links=()
while [ $# -gt 0 ]; do
  case "$1" in
    -c) compile=1 ;;
    -o) out=$2; shift ;;
    -Wl,*) IFS=, read -r -a words <<<"${1#-Wl,}"; links+=("${words[@]}") ;;
    *) args+=("$1") ;;
  esac
  shift
done
if [ "$compile" = 1 ]; then
  # shellcheck disable=SC2086
  exec "$CXX" $CXXFLAGS $OCTAVE_INCFLAGS -fPIC "${args[@]}" -c -o "$out"
fi
# shellcheck disable=SC2086
exec "$LINKER" -bundle -arch "$ARCH" -platform_version macos "$MACOS_MIN" "$MACOS_SDK" -dead_strip -S \
  -undefined dynamic_lookup "${links[@]}" -o "$out" "${args[@]}" $RUNTIME "$SDK_DIR/usr/lib/libSystem.tbd"
EOF
chmod +x "$work/mkoctfile"

# Side by side, as make -j runs it (pkg install runs the same rules one by one).
make -j "$(nproc)" -C "$src" MKOCTFILE="$work/mkoctfile"
for module in Velkor Quastel; do
  file=$src/$module.mex
  header=$("$OBJDUMP" --macho --private-header "$file")
  if ! grep -q BUNDLE <<<"$header"; then
    echo "$module.mex is no Mach-O bundle:" >&2
    echo "$header" >&2
    exit 1
  fi
  exports=$("$NM" -g --defined-only --format=just-symbols "$file" | sort | tr '\n' ' ')
  if [ "$exports" != "_mexFunction _mexfilerequiredapiversion " ]; then
    echo "$module.mex exports $exports, not the two entry points" >&2
    exit 1
  fi
  echo "ok: $module.mex, a Mach-O $ARCH bundle exporting $exports"
done

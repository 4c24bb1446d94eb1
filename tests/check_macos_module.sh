#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks a built macOS module file, as MATLAB on a Mac would need it:
#   - a 64-bit Mach-O bundle (or dylib) for ARCH, in the two-level namespace;
#   - exactly the entry points of EXPORTED_FUNCTIONS (buildtools/lists.txt) exported;
#   - loads only libSystem and the host's @rpath/libmx.dylib and @rpath/libmex.dylib,
#     these two at no particular version (compatibility version 0.0.0);
#   - every undefined symbol bound by name to one of those three, none left to
#     flat lookup, none weak; from libmx and libmex only the host functions of the
#     list (mex/host_functions.def), each to the library the list names;
#   - minimum macOS MINOS (LC_BUILD_VERSION or LC_VERSION_MIN_MACOSX);
#   - on arm64, a valid ad-hoc code signature (check_code_signature.py);
#   - no install name with a folder, no run-path, and none of the paths given
#     after the list (the source, build and toolchain folders of the build
#     machine) anywhere in the file;
#   - no fused multiply-add instruction, no lane operation of the kernels left
#     a function, and the vector kernels of ARCH (AVX and AVX-512 on x86_64, NEON
#     on arm64).
# Prints the libraries and what the file imports from each.
#
#   check_macos_module.sh FILE ARCH MINOS HOST_FUNCTIONS_DEF [PATH...]
#
# ARCH is arm64 or x86_64. OBJDUMP and NM name llvm-objdump and llvm-nm (default:
# those on PATH).
set -euo pipefail
file=$1
arch=$2
minos=$3
list=$4
shift 4
objdump=${OBJDUMP:-llvm-objdump}
nm=${NM:-llvm-nm}
here=$(dirname "$0")
. "$here/module_checks.sh"

case "$arch" in
  arm64) cputype=ARM64 ;;
  x86_64) cputype=X86_64 ;;
  *) fail "unknown architecture $arch" ;;
esac
headers=$("$objdump" --macho --private-headers "$file")
header=$(grep -A1 '^ *magic' <<<"$headers" | tail -n 1)
read -r magic cpu _ _ filetype _ _ flags <<<"$header"
[ "$magic" = MH_MAGIC_64 ] || fail "not a 64-bit Mach-O file ($magic)"
[ "$cpu" = "$cputype" ] || fail "built for $cpu, not $cputype"
case "$filetype" in BUNDLE|DYLIB) ;; *) fail "a $filetype, not a bundle or dylib" ;; esac
grep -qw TWOLEVEL <<<"$flags" || fail "not in the two-level namespace (flags $flags)"

# Load commands: what names a path, and the minimum macOS.
commands=$(sed -n 's/^ *cmd \(LC_[A-Z0-9_]*\)$/\1/p' <<<"$headers")
for forbidden in LC_RPATH LC_DYLD_ENVIRONMENT LC_LOAD_WEAK_DYLIB LC_REEXPORT_DYLIB; do
  if grep -qx "$forbidden" <<<"$commands"; then fail "has $forbidden"; fi
done
# A bundle has no install name; a dylib's names no folder of this machine.
if grep -qx LC_ID_DYLIB <<<"$commands"; then
  [ "$filetype" = DYLIB ] || fail "a $filetype with an install name"
  id=$(sed -n '/cmd LC_ID_DYLIB/,/name/s/^ *name \(.*\) (offset.*/\1/p' <<<"$headers")
  [[ "$id" =~ ^(@rpath/)?[^/]+$ ]] || fail "its install name is $id"
fi
if grep -qx LC_BUILD_VERSION <<<"$commands"; then
  build=$(sed -n '/cmd LC_BUILD_VERSION/,/ntools/p' <<<"$headers")
  grep -q '^ *platform macos$' <<<"$build" || fail "LC_BUILD_VERSION is not for macOS"
  found=$(sed -n 's/^ *minos //p' <<<"$build")
else
  found=$(sed -n '/cmd LC_VERSION_MIN_MACOSX/,/sdk/s/^ *version //p' <<<"$headers")
fi
[ "$found" = "$minos" ] || fail "minimum macOS is ${found:-missing}, not $minos"
if [ "$arch" = arm64 ]; then
  grep -qx LC_CODE_SIGNATURE <<<"$commands" || fail "no code signature (arm64 runs no unsigned code)"
  python3 "$here/check_code_signature.py" "$file" >/dev/null
fi

# Libraries.
system=/usr/lib/libSystem.B.dylib
dylibs=$("$objdump" --macho --dylibs-used "$file" | tail -n +2 | sed 's/^[[:space:]]*//')
echo "Libraries of $file:"
sed 's/^/  /' <<<"$dylibs"
while read -r path rest; do
  case "$path" in
    "$system") ;;
    @rpath/libmx.dylib|@rpath/libmex.dylib)
      grep -q '(compatibility version 0\.0\.0,' <<<"$rest" || fail "$path is required at $rest" ;;
    *) fail "loads $path" ;;
  esac
done <<<"$dylibs"
for path in "$system" @rpath/libmx.dylib @rpath/libmex.dylib; do
  grep -q "^$path " <<<"$dylibs" || fail "does not load $path"
done

# Exports.
exports=$("$objdump" --macho --exports-trie "$file" | awk '$1 ~ /^0x/ {print $2}' | sort | tr '\n' ' ')
[ "$exports" = "$(exported_functions _)" ] || fail "exports are: $exports"
external=$("$nm" -g --defined-only "$file" | awk '{print $NF}' | sort | tr '\n' ' ')
[ "$external" = "$(exported_functions _)" ] || fail "external symbols are: $external"

# Imports: every undefined symbol names its library; nothing is looked up flat.
imports=$("$nm" -m --undefined-only "$file")
mx=$(host_functions "$list" mx | sed 's/^/_/')
mex=$(host_functions "$list" mex | sed 's/^/_/')
while read -r line; do
  [ -n "$line" ] || continue
  name=$(awk '{print $3}' <<<"$line")
  case "$line" in
    *"(from libSystem)") ;;
    *"(from libmx)") grep -qx -- "$name" <<<"$mx" || fail "imports $name from libmx, which the list does not give it" ;;
    *"(from libmex)") grep -qx -- "$name" <<<"$mex" || fail "imports $name from libmex, which the list does not give it" ;;
    *) fail "imports $name by flat lookup or from elsewhere: $line" ;;
  esac
  case "$line" in *" weak "*|*"weak-import"*|*"(weak"*) fail "imports $name weakly" ;; esac
done <<<"$imports"
for lib in mx mex; do
  echo "From lib$lib: $(grep -c "(from lib$lib)" <<<"$imports" || true) functions"
done
echo "From libSystem: $(grep -c '(from libSystem)' <<<"$imports" || true) symbols"
for op in _mxGetM _mxGetN _mxGetPr _mxCreateDoubleMatrix_730 _mexErrMsgIdAndTxt; do
  grep -q " $op (from libm" <<<"$imports" || fail "does not import $op"
done
# The binding tables the loader reads say the same: each entry names its library.
for table in bind lazy-bind; do
  libraries=$("$objdump" --macho --$table "$file" | awk '$1 ~ /^__/ {print $(NF-1)}' | sort -u)
  [ -n "$libraries" ] || fail "its $table table is empty"
  while read -r library; do
    case "$library" in
      libSystem|libmx|libmex) ;;
      *) fail "its $table table binds to $library" ;;
    esac
  done <<<"$libraries"
done
weak=$("$objdump" --macho --weak-bind "$file" | awk '$1 ~ /^__/')
[ -z "$weak" ] || fail "has weak bindings: $weak"

# Paths of the build machine.
for path in "$@"; do
  if grep -qaF -- "$path" "$file"; then fail "holds the path $path"; fi
done

code=$("$objdump" -d "$file")
no_fused_multiply_add <<<"$code"
vector_paths_present "$([ "$arch" = arm64 ] && echo aarch64 || echo x86_64)" <<<"$code"
"$nm" -C "$file" | lane_operations_inlined
echo "ok: $file"

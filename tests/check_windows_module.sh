#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks a built Windows module file: a 64-bit DLL that exports exactly the entry
# points of EXPORTED_FUNCTIONS (buildtools/lists.txt) and whose import table lists
# only the host's libmx.dll and libmex.dll and Windows' own DLLs, importing from the
# host libraries only functions of the host function list, that holds no fused
# multiply-add instruction and that holds the AVX and AVX-512 kernels. Prints the
# import table.
#
#   check_windows_module.sh FILE OBJDUMP HOST_FUNCTIONS_DEF
set -euo pipefail
file=$1
objdump=$2
list=$3
. "$(dirname "$0")/module_checks.sh"

table=$("$objdump" -p "$file")
grep -q '^Magic.*20b' <<<"$table" || fail "not a 64-bit PE file"
characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$table")
grep -q '[[:space:]]DLL$' <<<"$characteristics" || fail "not a DLL"

echo "Import table of $file:"
sed -n '/^The Import Tables/,/^The Export Tables/p' <<<"$table" | sed '$d'

# Windows' own: the system DLLs and the C runtime every MinGW program uses.
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
while read -r dll; do
  lower=${dll,,}
  case "$lower" in
    libmx.dll|libmex.dll) ;;
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|advapi32.dll|ntdll.dll) ;;
    *) fail "imports from $dll" ;;
  esac
done <<<"$dlls"
for dll in libmx.dll libmex.dll; do
  grep -qix "$dll" <<<"$dlls" || fail "does not import $dll"
done

# Functions imported from each host library: those the list names for it.
for lib in mx mex; do
  allowed=$(host_functions "$list" $lib)
  names=$(awk -v dll="lib$lib.dll" '
    /DLL Name:/ { inside = (tolower($3) == dll); next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $3 }' <<<"$table")
  [ -n "$names" ] || fail "imports nothing from lib$lib.dll"
  while read -r name; do
    grep -qx "$name" <<<"$allowed" || fail "imports $name from lib$lib.dll"
  done <<<"$names"
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
[ "$exports" = "$(exported_functions)" ] || fail "exports are: $exports"
code=$("$objdump" -d "$file")
no_fused_multiply_add <<<"$code"
vector_paths_present x86_64 <<<"$code"
echo "ok: $file"

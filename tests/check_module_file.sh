#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks a built module file: an ELF shared object that exports exactly the entry
# points of EXPORTED_FUNCTIONS (buildtools/lists.txt; the version script
# mex/module.map must name the same), binds to the host's libraries, imports nothing
# but the host functions of the list and the C/C++ runtime, holds no fused
# multiply-add instruction (x86-64 or arm64), keeps no lane operation of the
# kernels out of line, and holds the vector kernels of its architecture (AVX and
# AVX-512 on x86-64, NEON on arm64).
#
#   check_module_file.sh FILE [matlab|octave] [HOST_FUNCTIONS_DEF]
#
# The allowed host functions are the names of mex/host_functions.def. A MATLAB
# module needs libmx.so and libmex.so and creates matrices through the _730 entry;
# an Octave module binds to liboctinterp and liboctave, uses the names without the
# suffix, and may also read Octave's interrupt state (quit.h) to stop on Ctrl-C.
# READELF, NM and OBJDUMP name the tools for the module's target (default: the host's).
set -euo pipefail
readelf=${READELF:-readelf}
nm=${NM:-nm}
objdump=${OBJDUMP:-objdump}
file=$1
host=${2:-matlab}
list=${3:-$(dirname "$0")/../mex/host_functions.def}
. "$(dirname "$0")/module_checks.sh"

case "$host" in
  matlab) libraries='^libmx\.so$ ^libmex\.so$'; suffix=''; interrupt='' ;;
  octave) libraries='^liboctinterp\.so ^liboctave\.so'; suffix='_730'
          interrupt='octave_signal_caught octave_interrupt_state octave_handle_signal' ;;
  *) fail "unknown host $host" ;;
esac
names=$(host_functions "$list")
[ -n "$names" ] || fail "no HOST_FUNCTION entry in $list"
if [ -n "$suffix" ]; then names=$(sed "s/${suffix}\$//" <<<"$names"); fi
create=$(grep '^mxCreateDoubleMatrix' <<<"$names")

# Outputs are read whole before grep -q looks at them: under pipefail a writer cut
# off by grep's early exit would fail the check at random.
header=$("$readelf" -h "$file")
grep -q 'Type: *DYN' <<<"$header" || fail "not a shared object"
case "$(sed -n 's/^ *Machine: *//p' <<<"$header")" in
  *X86-64*) arch=x86_64 ;;
  *AArch64*) arch=aarch64 ;;
  *) fail "unknown machine in the ELF header" ;;
esac
needed=$("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $libraries; do
  grep -q "$lib" <<<"$needed" || fail "no needed library matches $lib"
done

exports=$("$nm" -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "$(exported_functions)" ] || fail "exports are: $exports"

imports=$("$nm" -D --undefined-only "$file" | awk '{print $NF}')
while read -r name; do
  case "$name" in
    *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;                       # C/C++ runtime
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) ;;
    *) grep -qxF "$name" <<<"$names" || grep -qw -- "$name" <<<"$interrupt" ||
         fail "imports $name, which is not in the host function list" ;;
  esac
done <<<"$imports"
for op in mxGetM mxGetN mxGetPr "$create"; do
  grep -qx "$op" <<<"$imports" || fail "does not import $op"
done
grep -qx mexErrMsgIdAndTxt <<<"$imports" || fail "does not import mexErrMsgIdAndTxt"

code=$("$objdump" -d "$file")
no_fused_multiply_add <<<"$code"
vector_paths_present "$arch" <<<"$code"
"$nm" -C "$file" | lane_operations_inlined
echo "ok: $file"

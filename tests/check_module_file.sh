#!/usr/bin/env bash
# Checks a built module file: an ELF shared object that exports exactly the two entry
# points, names libmx.so and libmex.so as needed libraries, and imports nothing but
# the allowed host operations and the C/C++ runtime.
set -euo pipefail
file=$1
fail() { echo "FAIL: $file: $*" >&2; exit 1; }

readelf -h "$file" | grep -q 'Type: *DYN' || fail "not a shared object"
needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx 'libmx.so' <<<"$needed" || fail "libmx.so is not a needed library"
grep -qx 'libmex.so' <<<"$needed" || fail "libmex.so is not a needed library"

exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "mexFunction mexfilerequiredapiversion " ] || fail "exports are: $exports"

allowed='^(mxGetM|mxGetN|mxGetPr|mxGetScalar|mxCreateDoubleMatrix_730|mexErrMsgTxt|mxIsDouble|mxIsComplex|mxIsSparse|mxGetNumberOfElements)$'
while read -r name; do
  case "$name" in
    *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;                       # C/C++ runtime
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) ;;
    *) [[ "$name" =~ $allowed ]] || fail "imports $name" ;;
  esac
done < <(nm -D --undefined-only "$file" | awk '{print $NF}')

# Host imports carry no version: they bind to whichever libmx/libmex the host has.
for op in mxGetM mxGetN mxGetPr mxCreateDoubleMatrix_730 mexErrMsgTxt; do
  nm -D --undefined-only "$file" | awk '{print $NF}' | grep -qx "$op" || fail "does not import $op"
done
echo "ok: $file"

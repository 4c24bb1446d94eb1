#!/usr/bin/env bash
# Checks an Octave build of a module: an ELF shared object that exports exactly the
# two entry points, binds to Octave's liboctinterp, imports nothing but the host
# operations the gateways use and the C/C++ runtime, and contains no fused
# multiply-add instructions.
set -euo pipefail
file=$1
fail() { echo "FAIL: $file: $*" >&2; exit 1; }

readelf -h "$file" | grep -q 'Type: *DYN' || fail "not a shared object"
needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -q '^liboctinterp\.so' <<<"$needed" || fail "liboctinterp is not a needed library"

exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "mexFunction mexfilerequiredapiversion " ] || fail "exports are: $exports"

allowed='^(mxGetM|mxGetN|mxGetPr|mxGetScalar|mxCreateDoubleMatrix|mexErrMsgTxt|mxIsDouble|mxIsComplex|mxIsSparse|mxGetNumberOfElements)$'
while read -r name; do
  case "$name" in
    *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;                       # C/C++ runtime
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) ;;
    *) [[ "$name" =~ $allowed ]] || fail "imports $name" ;;
  esac
done < <(nm -D --undefined-only "$file" | awk '{print $NF}')
for op in mxGetM mxGetN mxGetPr mxCreateDoubleMatrix mexErrMsgTxt; do
  nm -D --undefined-only "$file" | awk '{print $NF}' | grep -qx "$op" || fail "does not import $op"
done

if command -v objdump >/dev/null; then
  if objdump -d "$file" | grep -qE '\bv?fn?m(add|sub)[0-9a-z]*'; then
    fail "contains fused multiply-add instructions"
  fi
fi
echo "ok: $file"

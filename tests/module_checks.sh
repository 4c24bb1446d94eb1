# SPDX-License-Identifier: BSD-3-Clause
# What the checks of built module files share (check_module_file.sh,
# check_windows_module.sh, check_macos_module.sh source this file). Each check sets
# `file`, the module it reads, before it calls these.

# Ends the check with a message naming the file.
fail() {
  echo "FAIL: $file: $*" >&2
  exit 1
}

# The host functions of the list LIST (mex/host_functions.def), one name a line;
# with LIB (mx or mex), only those of that library.
host_functions() {
  local list=$1 lib=${2:-[a-z]*}
  [ -r "$list" ] || fail "cannot read the host function list $list"
  sed -n "s/^HOST_FUNCTION( *$lib *, *[^,]*, *\([A-Za-z0-9_]*\) *,.*/\1/p" "$list"
}

# The entry points every module exports (EXPORTED_FUNCTIONS of buildtools/lists.txt),
# sorted, each followed by a space, with PREFIX (Mach-O's underscore) before each.
exported_functions() {
  local prefix=${1:-} lists
  lists="$(dirname "${BASH_SOURCE[0]}")/../buildtools/lists.txt"
  [ -r "$lists" ] || fail "cannot read $lists"
  sed -n 's/^EXPORTED_FUNCTIONS *= *//p' "$lists" | tr -s ' \t' '\n' | sed '/^$/d' |
    sed "s/^/$prefix/" | sort | tr '\n' ' '
}

# Fails when the disassembly on standard input holds a fused multiply-add
# instruction: x86-64's vfmadd..., vfmsub..., vfnmadd..., vfnmsub...; arm64's
# fmadd, fmsub, fnmadd, fnmsub and the vector fmla and fmls. The whole input is
# read (grep -q would stop at the first match and, under pipefail, turn the
# disassembler's broken pipe into a pass).
no_fused_multiply_add() {
  local count
  count=$(grep -cE '\bv?fn?m(add|sub)[0-9a-z]*|\bfml[as]\b' || true)
  [ "$count" -eq 0 ] || fail "contains $count fused multiply-add instructions"
}

# Fails when the symbol table on standard input (nm -C) names a lane operation of
# core/lanes.h: every one must be inlined into its kernel, where it is compiled for
# the kernel's instruction set; one left a function is a call per vector (a
# compiler that flattens only one level deep did that, at several times the cost).
# A file without its symbol table passes.
lane_operations_inlined() {
  local count
  count=$(grep -cE '[A-Za-z0-9]+Lanes::' || true)
  [ "$count" -eq 0 ] || fail "keeps $count lane operations as functions instead of inlining them"
}

# Fails when the disassembly on standard input lacks a kernel path that a module
# for ARCH (x86_64 or aarch64) must hold: on x86-64 the AVX kernels (compares of
# ymm registers) and the AVX-512 kernels (compares of zmm registers into opmask
# registers); on arm64 the NEON kernels (compares of two-double vectors). A
# compiler that dropped a path, or a build that left one out, would still pass every
# bit-for-bit test, running the narrower kernels.
vector_paths_present() {
  local arch=$1 code
  code=$(cat)
  case "$arch" in
    x86_64)
      grep -qE 'vcmp[a-z_]*pd[[:space:]].*%ymm[0-9]+' <<<"$code" || fail "holds no AVX kernel (no compare of ymm registers)"
      grep -qE 'vcmp[a-z_]*pd[[:space:]].*%zmm[0-9]+, ?%k[0-7]' <<<"$code" ||
        fail "holds no AVX-512 kernel (no compare of zmm registers into an opmask register)"
      ;;
    aarch64)
      # GNU objdump writes fcmge v0.2d, ...; llvm-objdump on Mach-O fcmge.2d v0, ...
      grep -qE 'fcm(ge|gt)([[:space:]]+v[0-9]+\.2d|\.2d[[:space:]]+v[0-9]+)' <<<"$code" ||
        fail "holds no NEON kernel (no compare of two-double vectors)"
      ;;
    *) fail "no kernel paths known for architecture $arch" ;;
  esac
}

#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks that the test host's two libraries define exactly the host functions of
# the list, each library those the list gives it: the C functions named mx... and
# mex... that LIBMX and LIBMEX export are the list's mx and mex functions. (Their
# signatures are the list's too: the libraries are compiled against it.)
#
#   check_test_host.sh LIBMX LIBMEX HOST_FUNCTIONS_DEF
#
# NM names the nm for the libraries' target (default: the host's).
set -euo pipefail
nm=${NM:-nm}
list=$3
. "$(dirname "$0")/module_checks.sh"

for lib in mx mex; do
  if [ "$lib" = mx ]; then file=$1; else file=$2; fi
  want=$(host_functions "$list" $lib | sort)
  [ -n "$want" ] || fail "the list gives $lib no function"
  defined=$("$nm" -D --defined-only "$file" | awk '{print $NF}')
  have=$(grep -E '^(mx|mex)[A-Za-z0-9_]*$' <<<"$defined" | sort || true)
  [ "$have" = "$want" ] || fail "defines {$(tr '\n' ' ' <<<"$have")}, the list gives lib$lib {$(tr '\n' ' ' <<<"$want")}"
done
echo "ok: the test host defines the host functions of $list"

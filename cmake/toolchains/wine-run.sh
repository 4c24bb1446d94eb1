#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a Windows program under Wine, quietly, in a Wine prefix of its own (created
# on first use; concurrent first uses wait for one another).
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# WINEPREFIX, when set, is used as it is.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/velkor-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-run.sh: wine64 not found" >&2; exit 127; }
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"

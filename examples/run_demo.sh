#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the constrained evolutionary algorithm demo in octave-cli with the Octave
# builds of Velkor and Quastel, and writes its plot into the build directory.
#
#   examples/run_demo.sh [BUILD_DIR]     (default: build, beside examples/)
#
# Needs a build that found Octave (BUILD_DIR/octave/Velkor.mex) and gnuplot.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if [ ! -f "$build/octave/Velkor.mex" ] || [ ! -f "$build/octave/Quastel.mex" ]; then
  echo "run_demo.sh: no Octave modules in $build/octave; build the project with Octave installed" >&2
  exit 1
fi
export DEMO_PNG="$build/demo_front.png"
exec octave-cli --no-history --no-init-file --no-site-file --no-window-system --quiet \
  --path "$build/octave" --path "$root/examples" --eval constrained_moea_demo

#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Threads never decide whether a call succeeds under an address-space limit.

Each run is a fresh octave-cli under a limit (RLIMIT_AS, set before it starts)
that loads both modules with a tiny call each and then makes a one-thread
Velkor call on 50000 solutions. The smallest limit under which that call
succeeds is found by bisection, to 1 MB. Under that same limit, a run that first
puts teams of 64 to work in both modules (their workers are then kept, parked)
must succeed too: the call's host requests and its own retry after running out
of memory end the idle workers of both modules first.

    address_space_test.py OCTAVE_CLI MODULE_DIR
"""
import resource
import subprocess
import sys

N = 50000
SCRIPT = """
addpath('%(dir)s');
rand('seed', 5);
F = rand(3, %(n)d); X = 1:%(n)d; V = zeros(1, %(n)d);
Fq = rand(3, 12000); Fq = Fq ./ sum(Fq, 1); Xq = 1:12000; Vq = zeros(1, 12000);
Fw = rand(2, 6000); Xw = 1:6000; Vw = zeros(1, 6000);
setenv('VELKOR_NUM_THREADS', '1');
[a, b, c] = Quastel(Fq(:, 1:50), Xq(1:50), Vq(1:50)); [a, b, c] = Velkor(Fw(:, 1:50), Xw(1:50), Vw(1:50), 25);
if %(history)d
  setenv('VELKOR_NUM_THREADS', '64');
  [a, b, c] = Quastel(Fq, Xq, Vq);
  [a, b, c] = Velkor(Fw, Xw, Vw, 3000);
end
clear a b c
setenv('VELKOR_NUM_THREADS', '1');
[a, b, c] = Velkor(F, X, V, %(half)d);
printf(['SUR' 'VIVORS %%d\\n'], size(b, 2));
"""


def fits(octave, module_dir, limit, history):
    """Whether the large call succeeds in a fresh octave-cli under `limit` bytes."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))

    script = SCRIPT % {"dir": module_dir, "n": N, "half": N // 2, "history": 1 if history else 0}
    r = subprocess.run([octave, "--no-gui", "--no-init-file", "--no-site-file", "--quiet", "--eval", script],
                       preexec_fn=limited, capture_output=True, text=True, timeout=300)
    return "SURVIVORS %d" % (N // 2) in r.stdout, r


def main():
    octave, module_dir = sys.argv[1], sys.argv[2]
    low, high = 64 << 20, 8 << 30
    ok, r = fits(octave, module_dir, high, False)
    if not ok:
        print("FAIL: the call fails under %d MB: %s" % (high >> 20, r.stdout[-400:] + r.stderr[-800:]))
        sys.exit(1)
    if fits(octave, module_dir, low, False)[0]:
        print("SKIP: the address-space limit is not enforced")
        return
    while high - low > (1 << 20):
        mid = (low + high) // 2
        if fits(octave, module_dir, mid, False)[0]:
            high = mid
        else:
            low = mid
    print("a fresh octave-cli completes the call under %d MB" % (high >> 20))
    ok, r = fits(octave, module_dir, high, True)
    if not ok:
        print("FAIL: after teams of 64 in both modules, the call fails under the same limit: %s"
              % (r.stdout[-400:] + r.stderr[-800:]))
        sys.exit(1)
    print("PASS address_space_test")


if __name__ == "__main__":
    main()

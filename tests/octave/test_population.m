% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function [F, X, V] = test_population(n, fdim, xdim, seed)
% TEST_POPULATION  A repeatable pseudo-random population of n solutions: F in
% (0, 1) with some columns on a coarse grid (so that ties and near-ties occur), X
% in (-1, 1), and V zero for about half of the solutions, 1e-5 or 5e-6 for some
% and larger for the rest. Uses the minimal standard generator, whose products
% stay exact in doubles, so the numbers are the same on every host.
  count = fdim * n + n + xdim * n + n;
  u = zeros(1, count);
  state = mod(seed, 2147483646) + 1;
  for k = 1:10
    state = mod(16807 * state, 2147483647);
  end
  for k = 1:count
    state = mod(16807 * state, 2147483647);
    u(k) = state / 2147483647;
  end
  F = reshape(u(1:fdim * n), fdim, n);
  u(1:fdim * n) = [];
  coarse = u(1:n) < 0.3;
  u(1:n) = [];
  F(:, coarse) = round(F(:, coarse) * 8) / 8;
  X = reshape(2 * u(1:xdim * n) - 1, xdim, n);
  u(1:xdim * n) = [];
  r = u(1:n);
  V = zeros(1, n);
  V(r > 0.67) = 10 * r(r > 0.67);
  V(r > 0.6 & r <= 0.67) = 1e-5;
  V(r > 0.55 & r <= 0.6) = 5e-6;
end

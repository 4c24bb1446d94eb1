% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function [F2, X2, V2] = quastel_plain(F, X, V)
% QUASTEL_PLAIN  Quastel's feasible non-dominated filter in plain code.
%
%   [F2, X2, V2] = quastel_plain(F, X, V) returns what Quastel(F, X, V)
%   returns, bit for bit: the feasible solutions that survive one pairwise
%   dominance pass, in input order, every value copied unchanged. The inputs
%   must be valid for Quastel: F FDim x n and X XDim x n real double
%   matrices, V with at least n elements (the first n in storage order
%   count). Nothing is checked here.
%
%   This is the Quastel part of "The rules in full" in doc/reference.md,
%   written as loops, for checking the rules or porting them.
%   Cost: at most n (n - 1) / 2 dominance tests. Raises nothing for valid
%   inputs.
%
%   See also velkor_plain, dominance_plain, Quastel.

  n = size(F, 2);
  V = reshape(V(1:n), 1, n);

  % Feasible: V <= 1e-5 (false for NaN). Infeasible solutions take no part,
  % and neither do failed evaluations (a NaN objective): never returned.
  alive = false(1, n);
  for i = 1:n
    alive(i) = V(i) <= 1e-5 && ~any(isnan(F(:, i)));
  end

  % One pass in input order. alive(j) is read once, before j's turn; the turn
  % then runs to the end even when a later solution removes j on the way.
  for j = 1:n
    if ~alive(j)
      continue;
    end
    for k = j + 1:n
      if ~alive(k)
        continue;
      end
      r = dominance_plain(F(:, j), F(:, k));
      if r == 1
        alive(k) = false;
      elseif r == -1
        alive(j) = false;
      end
    end
  end

  F2 = F(:, alive);
  X2 = X(:, alive);
  V2 = V(:, alive);
end

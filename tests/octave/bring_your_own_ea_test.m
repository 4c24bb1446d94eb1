% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function bring_your_own_ea_test
% Runs examples/bring_your_own_ea.m and checks what it returns: a non-empty set
% of feasible solutions whose rows stayed together through the survivor indices
% (objectives and constraints are those of the decision variables in the same
% row), none of which dominates another by more than the tolerance, and the
% same bits on a second run.
  final = bring_your_own_ea(30);
  if isempty(final.P)
    error('bring_your_own_ea returned no solutions');
  end
  x1 = final.P(:, 1);
  x2 = final.P(:, 2);
  F = [2 + (x1 - 2) .^ 2 + (x2 - 1) .^ 2, 9 * x1 - (x2 - 1) .^ 2];
  G = [x1 .^ 2 + x2 .^ 2 - 225, x1 - 3 * x2 + 10];
  expect_bits(final.F, F, 'objectives of the returned rows');
  expect_bits(final.G, G, 'constraints of the returned rows');
  V = sum(max(G, 0), 2);
  if any(V > 1e-5)
    error('an infeasible solution was returned: V = %g', max(V));
  end
  n = rows(F);
  for a = 1:n
    clear_margin = all(F(a, :) < F - 1e-3, 2);
    if any(clear_margin)
      error('returned solution %d dominates returned solution %d', a, find(clear_margin, 1));
    end
  end
  again = bring_your_own_ea(30);
  expect_bits(again.P, final.P, 'a second run');
  printf('PASS bring_your_own_ea_test\n');
end

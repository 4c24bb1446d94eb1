% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function quastel_worked_example_test
% Quastel on the six-solution example and on small cases where the tolerance,
% the input order and the feasibility rule decide.
  [F, X, V] = example_population('filter');
  [F2, X2, V2] = Quastel(F, X, V);
  expect_bits(F2, [1 3 1.5; 3 1 1.5], 'F2');
  expect_bits(X2, [102 104 106], 'X2');
  expect_bits(V2, [0 1e-5 0], 'V2');

  % A solution removed by a later one still removes those after it that it
  % dominates: only the second survives.
  [F2, X2, V2] = Quastel([0 -1 1; 0 0.000008 -0.000005], [1 2 3], [0 0 0]);
  expect_bits(F2, [-1; 0.000008], 'F2, removed solution still removes');
  expect_bits(X2, 2, 'X2, removed solution still removes');
  expect_bits(V2, 0, 'V2, removed solution still removes');

  % Of two solutions equal within the tolerance the earlier one survives.
  [F2, X2] = quastel3([0 0.000001; 0.000001 0], [1 2], [0 0]);
  expect_bits(X2, 1, 'X2, tolerance tie');
  [F2, X2] = quastel3([0.000001 0; 0 0.000001], [1 2], [0 0]);
  expect_bits(X2, 1, 'X2, tolerance tie reversed');

  % Feasible means V <= 1e-5; a NaN V counts as infeasible. The solutions do not
  % dominate each other.
  Vs = [1e-5, NaN, 1e-5 + eps(1e-5), -Inf, Inf];
  [F2, X2, V2] = Quastel([0 1 2 3 4; 4 3 2 1 0], 1:5, Vs);
  expect_bits(F2, [0 3; 4 1], 'F2, feasibility rule');
  expect_bits(X2, [1 4], 'X2, feasibility rule');
  expect_bits(V2, [1e-5 -Inf], 'V2, feasibility rule');

  % An infeasible solution removes nothing, identical feasible ones both stay.
  [~, X2] = quastel3([0 1; 0 1], [1 2], [1 0]);
  expect_bits(X2, 2, 'X2, infeasible removes nothing');
  [~, X2] = quastel3([1 1; 2 2], [1 2], [0 0]);
  expect_bits(X2, [1 2], 'X2, identical solutions');
  printf('PASS quastel_worked_example_test\n');
end

function [F2, X2, V2] = quastel3(F, X, V)
  [F2, X2, V2] = Quastel(F, X, V);
end

% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function empty_inputs_test
% Empty populations, empty selections and populations without F or X rows.
  for N = [0 1 5]
    [F2, X2, V2] = Velkor(zeros(2, 0), zeros(3, 0), [], N);
    expect_bits(F2, zeros(2, 0), 'Velkor F2, no solutions');
    expect_bits(X2, zeros(3, 0), 'Velkor X2, no solutions');
    expect_bits(V2, zeros(1, 0), 'Velkor V2, no solutions');
  end
  [F2, X2, V2] = Velkor([], [], [], 3);
  expect_bits(F2, zeros(0, 0), 'Velkor F2, all inputs []');
  expect_bits(X2, zeros(0, 0), 'Velkor X2, all inputs []');
  expect_bits(V2, zeros(1, 0), 'Velkor V2, all inputs []');

  [F2, X2, V2] = Quastel(zeros(2, 0), zeros(3, 0), []);
  expect_bits(F2, zeros(2, 0), 'Quastel F2, no solutions');
  expect_bits(X2, zeros(3, 0), 'Quastel X2, no solutions');
  expect_bits(V2, zeros(1, 0), 'Quastel V2, no solutions');

  % No survivors wanted.
  [F, X, V] = example_population('selection');
  [F2, X2, V2] = Velkor(F, [X; X], V, 0);
  expect_bits(F2, zeros(2, 0), 'Velkor F2, N = 0');
  expect_bits(X2, zeros(2, 0), 'Velkor X2, N = 0');
  expect_bits(V2, zeros(1, 0), 'Velkor V2, N = 0');

  % Every solution infeasible: Quastel returns none.
  [F2, X2, V2] = Quastel(F, X, V + 1);
  expect_bits(F2, zeros(2, 0), 'Quastel F2, all infeasible');
  expect_bits(X2, zeros(1, 0), 'Quastel X2, all infeasible');
  expect_bits(V2, zeros(1, 0), 'Quastel V2, all infeasible');
  % ... and Velkor returns the smallest violations first.
  [~, X2, V2] = Velkor(F, X, V + 1, 3);
  expect_bits(X2, [10 13 14], 'Velkor X2, all infeasible');
  expect_bits(V2, [1 1 1], 'Velkor V2, all infeasible');

  % No decision rows, or no objective rows.
  [F2, X2, V2] = Quastel(F, zeros(0, 10), V);
  expect_bits(X2, zeros(0, 2), 'Quastel X2, no X rows');
  expect_bits(F2, [13 1; 3 12], 'Quastel F2, no X rows');
  expect_bits(V2, [0 0.000006], 'Quastel V2, no X rows');
  [F2, X2, V2] = Velkor(F, zeros(0, 10), V, 5);
  expect_bits(X2, zeros(0, 5), 'Velkor X2, no X rows');
  expect_bits(F2, [13 1 2 17 8; 3 12 24 4 16], 'Velkor F2, no X rows');
  expect_bits(V2, [0 0.000006 0 0 0], 'Velkor V2, no X rows');
  [F2, X2, V2] = Velkor(zeros(0, 10), X, V, 4);
  expect_bits(F2, zeros(0, 4), 'Velkor F2, no F rows');
  if ~isequal(size(X2), [1 4]) || ~isequal(size(V2), [1 4])
    error('Velkor with no F rows: X2 %s, V2 %s', mat2str(size(X2)), mat2str(size(V2)));
  end
  [F2, X2, V2] = Quastel(zeros(0, 10), X, V);
  % Without objectives nothing dominates: every feasible solution stays.
  expect_bits(F2, zeros(0, 8), 'Quastel F2, no F rows');
  expect_bits(X2, [10 13 14 15 16 17 18 19], 'Quastel X2, no F rows');
  printf('PASS empty_inputs_test\n');
end

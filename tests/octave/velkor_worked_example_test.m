% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function velkor_worked_example_test
% Velkor on the ten-solution example, for every survivor count and beyond. Each
% returned column carries its own solution's F, X and V.
  [F, X, V] = example_population('selection');
  % Survivors for N = 0 .. 10, as solution numbers counted from 0.
  survivors = {[], 6, [6 8], [6 8 5], [6 8 9 0], [6 8 9 0 7], [6 8 5 0 7 9], ...
               [6 8 5 0 7 9 4], [0 3 4 5 6 7 9 8], [0 3 4 5 6 7 9 8 1], ...
               [0 3 4 5 6 7 9 8 1 2]};
  for N = 0:12
    expect_survivors(F, X, V, N, survivors{min(N, 10) + 1});
  end

  % N is truncated toward zero and capped at the population size.
  expect_survivors(F, X, V, 2.9, survivors{3});
  expect_survivors(F, X, V, 0.7, []);
  expect_survivors(F, X, V, -0.7, []);
  expect_survivors(F, X, V, 7.999, survivors{8});
  expect_survivors(F, X, V, 2^31 - 1, survivors{11});

  % The same results spelled out for N = 5.
  [F2, X2, V2] = Velkor(F, X, V, 5);
  expect_bits(F2, [13 1 2 17 8; 3 12 24 4 16], 'F2 for N = 5');
  expect_bits(X2, [16 18 19 10 17], 'X2 for N = 5');
  expect_bits(V2, [0 0.000006 0 0 0], 'V2 for N = 5');

  % A NaN violation sorts after every number; each solution keeps its own V.
  [F2, X2, V2] = Velkor([1 2 3; 3 2 1], [1 2 3], [NaN 2 0], 3);
  expect_bits(F2, [3 2 1; 1 2 3], 'F2 with a NaN V');
  expect_bits(X2, [3 2 1], 'X2 with a NaN V');
  expect_bits(V2, [0 2 NaN], 'V2 with a NaN V');
  printf('PASS velkor_worked_example_test\n');
end

function expect_survivors(F, X, V, N, solutions)
  c = reshape(solutions, 1, []) + 1;
  [F2, X2, V2] = Velkor(F, X, V, N);
  what = sprintf('N = %.17g', N);
  expect_bits(F2, F(:, c), ['F2 for ' what]);
  expect_bits(X2, X(:, c), ['X2 for ' what]);
  expect_bits(V2, V(1, c), ['V2 for ' what]);
end

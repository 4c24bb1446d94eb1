% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function messages_test
% The messages both modules raise for wrong calls, word for word.
  [F, X, V] = example_population('selection');

  % Velkor: argument counts.
  expect_error('Velkor', 'Four input required.', 3, F, X, V);
  expect_error('Velkor', 'Four input required.', 3, F, X, V, 5, 1);
  expect_error('Velkor', 'Four input required.', 0);
  expect_error('Velkor', 'Four input required.', 1, F, X, V);
  expect_error('Velkor', 'Three output arguments', 1, F, X, V, 5);
  expect_error('Velkor', 'Three output arguments', 2, F, X, V, 5);
  expect_error('Velkor', 'Three output arguments', 0, F, X, V, 5);

  % Velkor: the population.
  expect_error('Velkor', 'Input F and X must have the same number.', 3, F(:, 1:5), X(:, 1:4), V, 2);
  expect_error('Velkor', 'Input F must be a real double array.', 3, single(F), X, V, 2);
  expect_error('Velkor', 'Input F must be a real double array.', 3, F + 1i, X, V, 2);
  expect_error('Velkor', 'Input F must be a real double array.', 3, sparse(F), X, V, 2);
  expect_error('Velkor', 'Input X must be a real double array.', 3, F, int32(X), V, 2);
  expect_error('Velkor', 'Input V must be a real double array.', 3, F, X, V > 0, 2);
  expect_error('Velkor', 'Input V must be a real double array.', 3, F, X, {V}, 2);
  expect_error('Velkor', 'Input V must have at least one value per column of F.', 3, F, X, V(1:9), 2);
  expect_error('Velkor', 'Input V must have at least one value per column of F.', 3, F, X, [], 2);
  expect_error('Velkor', 'Input F is too large for 32-bit sizes.', 3, zeros(2^31, 0), zeros(1, 0), [], 0);
  expect_error('Velkor', 'Input X is too large for 32-bit sizes.', 3, zeros(1, 0), zeros(2^31, 0), [], 0);
  % The column count of X is compared with the low 32 bits of that of F.
  expect_error('Velkor', 'Input F and X must have the same number.', 3, zeros(0, 2^31), zeros(0, 2^31), [], 0);

  % Velkor: the survivor count.
  nmsg = 'Input N must be a finite number with 0 <= fix(N) < 2^31.';
  for N = {-1, -2^31, NaN, Inf, -Inf, 2^31, 1e300, []}
    expect_error('Velkor', nmsg, 3, F, X, V, N{1});
  end
  expect_error('Velkor', 'Input N must be a real double array.', 3, F, X, V, int32(5));
  expect_error('Velkor', 'Input N must be a real double array.', 3, F, X, V, '5');
  expect_error('Velkor', 'Input N must be a real double array.', 3, F, X, V, 5 + 1i);

  % Quastel: argument counts.
  [F, X, V] = example_population('filter');
  expect_error('Quastel', 'Three input required.', 3, F, X);
  expect_error('Quastel', 'Three input required.', 3, F, X, V, 1);
  expect_error('Quastel', 'Three input required.', 0);
  expect_error('Quastel', 'Three input required.', 1, F, X);
  expect_error('Quastel', 'Three output arguments', 1, F, X, V);
  expect_error('Quastel', 'Three output arguments', 2, F, X, V);
  expect_error('Quastel', 'Three output arguments', 0, F, X, V);

  % Quastel: the population.
  expect_error('Quastel', 'Input F and X must have the same number.', 3, F(:, 1:5), X(:, 1:4), V);
  expect_error('Quastel', 'Input F must be a real double array.', 3, single(F), X, V);
  expect_error('Quastel', 'Input X must be a real double array.', 3, F, X + 1i, V);
  expect_error('Quastel', 'Input X must be a real double array.', 3, F, sparse(X), V);
  expect_error('Quastel', 'Input V must be a real double array.', 3, F, X, uint8(V > 0));
  expect_error('Quastel', 'Input V must have at least one value per column of F.', 3, F, X, V(1:5));
  expect_error('Quastel', 'Input F is too large for 32-bit sizes.', 3, zeros(2^31, 0), zeros(1, 0), []);
  expect_error('Quastel', 'Input X is too large for 32-bit sizes.', 3, zeros(1, 0), zeros(2^31, 0), []);

  % A failed call leaves the module ready for the next one.
  [~, X2, ~] = Quastel(F, X, V);
  expect_bits(X2, [102 104 106], 'X2 after the failed calls');
  printf('PASS messages_test\n');
end

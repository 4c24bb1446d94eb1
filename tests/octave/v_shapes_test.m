% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function v_shapes_test
% V given as a row, a column, a longer vector or a matrix gives the same result;
% only its first value per solution is read, and V2 is always a row.
  [F, X, V] = test_population(20, 2, 1, 2);
  [sF, sX, sV] = Velkor(F, X, V, 6);
  [qF, qX, qV] = Quastel(F, X, V);
  shapes = {'column', V(:); 'longer row', [V, -1 7 NaN]; ...
            'longer column', [V(:); 99; -99]; 'matrix', reshape(V, 4, 5); ...
            'larger matrix', [reshape(V, 5, 4), [1; 2; 3; 4; 5]]};
  for k = 1:size(shapes, 1)
    name = shapes{k, 1};
    W = shapes{k, 2};
    [F2, X2, V2] = Velkor(F, X, W, 6);
    expect_bits(F2, sF, ['Velkor F2, V as ' name]);
    expect_bits(X2, sX, ['Velkor X2, V as ' name]);
    expect_bits(V2, sV, ['Velkor V2, V as ' name]);
    [F2, X2, V2] = Quastel(F, X, W);
    expect_bits(F2, qF, ['Quastel F2, V as ' name]);
    expect_bits(X2, qX, ['Quastel X2, V as ' name]);
    expect_bits(V2, qV, ['Quastel V2, V as ' name]);
  end
  if size(sV, 1) ~= 1 || size(qV, 1) ~= 1
    error('V2 is not a row');
  end
  % The worked example with V as a column.
  [F, X, V] = example_population('selection');
  [~, X2, V2] = Velkor(F, X, V', 5);
  expect_bits(X2, [16 18 19 10 17], 'Velkor X2, example V as a column');
  expect_bits(V2, [0 0.000006 0 0 0], 'Velkor V2, example V as a column');
  [F, X, V] = example_population('filter');
  [~, X2, V2] = Quastel(F, X, [V'; 0; 0]);
  expect_bits(X2, [102 104 106], 'Quastel X2, example V as a longer column');
  expect_bits(V2, [0 1e-5 0], 'Quastel V2, example V as a longer column');
  printf('PASS v_shapes_test\n');
end

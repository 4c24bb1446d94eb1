% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function build_mex_test
% build_mex compiles both modules with Octave's own mex into a folder of one's
% choosing, and the modules it makes give the worked examples' results.
  out = tempname();
  cleanup = onCleanup(@() remove_dir(out));
  flagsBefore = getenv('CXXFLAGS');
  build_mex(out);
  if ~strcmp(getenv('CXXFLAGS'), flagsBefore)
    error('build_mex_test: build_mex changed CXXFLAGS to "%s"', getenv('CXXFLAGS'));
  end
  addpath(out);
  for name = {'Velkor', 'Quastel'}
    where = which(name{1});
    if ~strcmp(where, fullfile(out, [name{1} '.mex']))
      error('build_mex_test: %s resolves to "%s", not to the new module', name{1}, where);
    end
  end

  [F, X, V] = example_population('selection');
  [F2, X2, V2] = Velkor(F, X, V, 5);
  expect_bits(F2, [13 1 2 17 8; 3 12 24 4 16], 'F2 for N = 5');
  expect_bits(X2, [16 18 19 10 17], 'X2 for N = 5');
  expect_bits(V2, [0 0.000006 0 0 0], 'V2 for N = 5');
  [~, X2, V2] = Velkor(F, X, V, 10);
  expect_bits(X2, [10 13 14 15 16 17 19 18 11 12], 'X2 for N = 10');
  expect_bits(V2, V([1 4 5 6 7 8 10 9 2 3]), 'V2 for N = 10');
  expect_error('Velkor', 'Four input required.', 3, F, X, V);

  [F, X, V] = example_population('filter');
  [F2, X2, V2] = Quastel(F, X, V);
  expect_bits(F2, [1 3 1.5; 3 1 1.5], 'Quastel F2');
  expect_bits(X2, [102 104 106], 'Quastel X2');
  expect_bits(V2, [0 1e-5 0], 'Quastel V2');
  expect_error('Quastel', 'Three output arguments', 1, F, X, V);

  % The same bits as the test host's modules on every call of the comparison.
  if ~isempty(getenv('HOST_REFERENCE'))
    host_bits_test(getenv('HOST_REFERENCE'));
  end

  clear Velkor Quastel
  rmpath(out);
  printf('PASS build_mex_test\n');
end

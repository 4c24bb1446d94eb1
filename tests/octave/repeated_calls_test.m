% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function repeated_calls_test
% Calls that follow each other, with populations that shrink and grow again, give
% what each call gives on its own in a freshly loaded module; `clear Velkor` and
% `clear Quastel` unload a module, and the next call loads it again.
  sizes = [60 41 25 12 6 3 1 0 2 30];
  pops = cell(1, numel(sizes));
  for k = 1:numel(sizes)
    [F, X, V] = test_population(sizes(k), 3, 2, 100 + k);
    pops{k} = {F, X, V, floor(sizes(k) / 3) + 1};
  end

  % One call after another in the same loaded modules, each made twice.
  clear Velkor Quastel
  inSequence = cell(numel(sizes), 2);
  for k = 1:numel(sizes)
    p = pops{k};
    [F2, X2, V2] = Velkor(p{:});
    inSequence{k, 1} = {F2, X2, V2};
    [G2, Y2, W2] = Velkor(p{:});
    expect_same({G2, Y2, W2}, inSequence{k, 1}, sprintf('Velkor, n = %d, called again', sizes(k)));
    [F2, X2, V2] = Quastel(p{1:3});
    inSequence{k, 2} = {F2, X2, V2};
    [G2, Y2, W2] = Quastel(p{1:3});
    expect_same({G2, Y2, W2}, inSequence{k, 2}, sprintf('Quastel, n = %d, called again', sizes(k)));
  end

  % Each call on its own, right after the module has been unloaded.
  for k = numel(sizes):-1:1
    p = pops{k};
    clear Velkor
    expect_loaded('Velkor', false);
    [F2, X2, V2] = Velkor(p{:});
    expect_loaded('Velkor', true);
    expect_same({F2, X2, V2}, inSequence{k, 1}, sprintf('Velkor, n = %d, fresh module', sizes(k)));
    clear Quastel
    expect_loaded('Quastel', false);
    [F2, X2, V2] = Quastel(p{1:3});
    expect_loaded('Quastel', true);
    expect_same({F2, X2, V2}, inSequence{k, 2}, sprintf('Quastel, n = %d, fresh module', sizes(k)));
  end

  % The worked examples after unloading both, and after clearing every function.
  [F, X, V] = example_population('selection');
  clear Velkor Quastel
  [~, X2, V2] = Velkor(F, X, V, 5);
  expect_bits(X2, [16 18 19 10 17], 'Velkor X2 after clear Velkor');
  expect_bits(V2, [0 0.000006 0 0 0], 'Velkor V2 after clear Velkor');
  clear functions
  [F, X, V] = example_population('filter');
  [~, X2, V2] = Quastel(F, X, V);
  expect_bits(X2, [102 104 106], 'Quastel X2 after clear functions');
  expect_bits(V2, [0 1e-5 0], 'Quastel V2 after clear functions');
  printf('PASS repeated_calls_test\n');
end

function expect_same(actual, expected, what)
  names = {'F2', 'X2', 'V2'};
  for k = 1:3
    expect_bits(actual{k}, expected{k}, [what ': ' names{k}]);
  end
end

function expect_loaded(name, loaded)
% Where the process map can be read, checks whether the module file is mapped.
  maps = '/proc/self/maps';
  if ~exist(maps, 'file')
    return;
  end
  mapped = ~isempty(strfind(fileread(maps), [filesep name '.mex']));
  if mapped ~= loaded
    error('%s.mex is %s after %s', name, ifelse_text(mapped, 'loaded', 'not loaded'), ...
          ifelse_text(loaded, 'a call', 'clear'));
  end
end

function t = ifelse_text(c, a, b)
  if c
    t = a;
  else
    t = b;
  end
end

% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function repeated_calls_test
% Calls that follow each other, with populations that shrink and grow again, give
% what each call gives on its own in a freshly loaded module; `clear Velkor` and
% `clear Quastel` unload a module, and the next call loads it again; the worker
% threads a module keeps end when it is cleared.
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

  % The worker threads the modules keep between calls: started by a call that asks
  % for a team, ended when the module is unloaded (`clear Velkor`, `clear
  % functions`; Octave 7's `clear mex` leaves the modules loaded, and their workers
  % with them), started again by the next call, whose result is the same.
  saved = getenv('VELKOR_NUM_THREADS');
  setenv('VELKOR_NUM_THREADS', '4');
  n = 3000;
  a = mod((0:n - 1) * 2654435761, n) / n;
  F = [a; 1 - a];   % one front, which Quastel passes over on a team
  X = 1:n;
  V = zeros(1, n);
  clear Velkor Quastel
  base = process_threads();
  [F2, X2, V2] = Velkor(F, X, V, 100);
  expect_threads(base + 3, 'after a Velkor call on four threads');
  [G2, Y2, W2] = Quastel(F, X, V);
  expect_threads(base + 6, 'after a Quastel call on four threads');
  clear Velkor
  expect_threads(base + 3, 'after clear Velkor');
  [A, B, C] = Velkor(F, X, V, 100);
  expect_same({A, B, C}, {F2, X2, V2}, 'Velkor after clear Velkor, on four threads');
  clear mex
  expect_threads(base + 3 * is_loaded('Velkor') + 3 * is_loaded('Quastel'), 'after clear mex');
  [A, B, C] = Quastel(F, X, V);
  expect_same({A, B, C}, {G2, Y2, W2}, 'Quastel after clear mex, on four threads');
  [A, B, C] = Velkor(F, X, V, 100);
  expect_same({A, B, C}, {F2, X2, V2}, 'Velkor after clear mex, on four threads');
  clear functions
  expect_threads(base, 'after clear functions');
  restore_env('VELKOR_NUM_THREADS', saved);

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

function mapped = is_loaded(name)
% Whether the module file is mapped (false where the process map cannot be read).
  maps = '/proc/self/maps';
  mapped = exist(maps, 'file') && ~isempty(strfind(fileread(maps), [filesep name '.mex']));
end

function expect_loaded(name, loaded)
% Where the process map can be read, checks whether the module file is mapped.
  if ~exist('/proc/self/maps', 'file')
    return;
  end
  mapped = is_loaded(name);
  if mapped ~= loaded
    error('%s.mex is %s after %s', name, ifelse_text(mapped, 'loaded', 'not loaded'), ...
          ifelse_text(loaded, 'a call', 'clear'));
  end
end

function n = process_threads()
% Threads of this process (where the system lists them; else -1).
  if exist('/proc/self/task', 'dir')
    n = numel(dir('/proc/self/task')) - 2;
  else
    n = -1;
  end
end

function expect_threads(n, when)
  now = process_threads();
  if now >= 0 && now ~= n
    error('%d threads %s, expected %d', now, when, n);
  end
end

function restore_env(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end

function t = ifelse_text(c, a, b)
  if c
    t = a;
  else
    t = b;
  end
end

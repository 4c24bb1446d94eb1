% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function identifiers_test
% Every error of both modules carries an identifier <Module>:<reason>, and its
% message is the one the module has always raised (Octave puts "<Module>: " in
% front). One row per identifier and input; messages_test covers the messages
% for many more inputs.
  % The sizes before the column error are tested in transposed_input_test.
  restore = quiet_warnings({'Velkor:columnSizes', 'Quastel:columnSizes'});
  try
    Velkor(1);
  catch e
  end
  expect_equal(e.identifier, 'Velkor:nrhs', 'try Velkor(1): identifier');
  expect_equal(e.message, 'Velkor: Four input required.', 'try Velkor(1): message');

  [F, X, V] = example_population('selection');
  big = {zeros(2^31, 0), zeros(1, 0), []};   % 2^31 rows: too large, and no data
  % {module, outputs, inputs, reason, message}
  cases = {
    'Velkor',  3, {F, X, V},              'nrhs',           'Four input required.'
    'Velkor',  1, {F, X, V, 5},           'nlhs',           'Three output arguments'
    'Velkor',  3, {F, X(1:9), V, 5},      'columnMismatch', 'Input F and X must have the same number.'
    'Velkor',  3, {cat(3, F, F), [X X], [V V], 5}, 'notMatrix', 'Input F must be a 2-D matrix.'
    'Velkor',  3, {F, reshape(X, 1, 5, 2), V, 5},  'notMatrix', 'Input X must be a 2-D matrix.'
    'Velkor',  3, {single(F), X, V, 5},   'notRealDouble',  'Input F must be a real double array.'
    'Velkor',  3, {F, int8(X), V, 5},     'notRealDouble',  'Input X must be a real double array.'
    'Velkor',  3, {F, X, V > 0, 5},       'notRealDouble',  'Input V must be a real double array.'
    'Velkor',  3, {F, X, V, '5'},         'notRealDouble',  'Input N must be a real double array.'
    'Velkor',  3, [big, {0}],             'tooLarge',       'Input F is too large for 32-bit sizes.'
    'Velkor',  3, {big{[2 1 3]}, 0},      'tooLarge',       'Input X is too large for 32-bit sizes.'
    'Velkor',  3, {F, X, V(1:9), 5},      'shortV',         'Input V must have at least one value per column of F.'
    'Velkor',  3, {F, X, V, -1},          'badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.'
    'Velkor',  3, {F, X, V, NaN},         'badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.'
    'Velkor',  3, {F, X, V, []},          'badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.'
    'Quastel', 3, {F, X},                 'nrhs',           'Three input required.'
    'Quastel', 2, {F, X, V},              'nlhs',           'Three output arguments'
    'Quastel', 3, {F, X(1:9), V},         'columnMismatch', 'Input F and X must have the same number.'
    'Quastel', 3, {cat(3, [1 2; 2 1], [3 .5; .5 3]), 1:4, zeros(1, 4)}, 'notMatrix', 'Input F must be a 2-D matrix.'
    'Quastel', 3, {F, reshape(X, 1, 2, 5), V},     'notMatrix', 'Input X must be a 2-D matrix.'
    'Quastel', 3, {F + 1i, X, V},         'notRealDouble',  'Input F must be a real double array.'
    'Quastel', 3, {F, sparse(X), V},      'notRealDouble',  'Input X must be a real double array.'
    'Quastel', 3, {F, X, {V}},            'notRealDouble',  'Input V must be a real double array.'
    'Quastel', 3, big,                    'tooLarge',       'Input F is too large for 32-bit sizes.'
    'Quastel', 3, big([2 1 3]),           'tooLarge',       'Input X is too large for 32-bit sizes.'
    'Quastel', 3, {F, X, []},             'shortV',         'Input V must have at least one value per column of F.'
  };
  for k = 1:size(cases, 1)
    [name, nout, args, reason, message] = cases{k, :};
    expect_identified_error(name, nout, args, [name ':' reason], message);
  end

  % V and N keep any shape: only their elements count.
  [~, X2, ~] = Velkor(F, X, reshape(V, 1, 5, 2), cat(3, 5, 7));
  expect_equal(X2, [16 18 19 10 17], 'Velkor with V of 1x5x2 and N of 1x1x2');
  [~, X2, ~] = Quastel(F, X, reshape(V, 1, 1, 10));
  [~, want, ~] = Quastel(F, X, V);
  expect_equal(X2, want, 'Quastel with V of 1x1x10');

  % Out of memory: 2^22 solutions to rank need terabytes of working storage.
  % Only where the system refuses such a request at once (not under "always
  % overcommit", where the request would succeed and the pages fail later).
  if ~always_overcommits()
    n = 2^22;
    expect_identified_error('Velkor', 3, {rand(2, n), zeros(0, n), zeros(1, n), 1}, ...
      'Velkor:outOfMemory', ...
      sprintf('Out of memory: %d solutions need about * of working storage.', n));
    [~, X2, ~] = Velkor(F, X, V, 5);
    expect_equal(X2, [16 18 19 10 17], 'Velkor after running out of memory');
  else
    printf('out-of-memory case left out: the system always overcommits\n');
  end
  printf('PASS identifiers_test\n');
end

function expect_identified_error(name, nout, args, id, message)
  % message may hold one '*', which stands for any text without a newline.
  what = sprintf('%s with %d inputs and %d outputs', name, numel(args), nout);
  module = str2func(name);
  out = cell(1, nout);
  try
    [out{:}] = module(args{:});
  catch err
    expect_equal(err.identifier, id, [what ': identifier']);
    pattern = ['^' regexptranslate('escape', [name ': ' message]) '$'];
    pattern = strrep(pattern, '\*', '[^\n]*');
    if isempty(regexp(err.message, pattern, 'once'))
      error('%s: message "%s", expected "%s: %s"', what, err.message, name, message);
    end
    return;
  end
  error('%s returned; expected the error %s', what, id);
end

function yes = always_overcommits()
  yes = false;
  [fid, ~] = fopen('/proc/sys/vm/overcommit_memory', 'r');
  if fid >= 0
    yes = strcmp(strtrim(fgetl(fid)), '1');
    fclose(fid);
  end
end

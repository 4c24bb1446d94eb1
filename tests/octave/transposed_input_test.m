% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function transposed_input_test
% The warning for one-solution-per-row input: a call warns, once and with the
% module's identifier, when F has more rows than columns and either the call
% passes its checks with as many V elements as F has rows, or it is about to
% fail the column check with as many V elements as F has rows or as many X rows
% as F. A call that passes runs as it always has (it reads the columns of F as
% solutions); one that fails raises the column error unchanged after the
% warning. warning('off', id) silences it, every other shape stays silent, and
% the text names the routine once.
  for id = {'Velkor:transposedInput', 'Quastel:transposedInput'}
    warning('on', id{1});
  end
  % The V-shape and column-size warnings are tested on their own (v_shapes_test
  % and the end of this test).
  restore = quiet_warnings({'Velkor:vShape', 'Quastel:vShape', 'Velkor:columnSizes', 'Quastel:columnSizes'});
  [F, X, V] = example_population('selection');   % two objectives, ten solutions
  Fr = F.';                   % 10 x 2: one row per solution
  Xr = [X.', X.' + 100];      % 10 x 2
  Vr = V.';                   % 10 x 1
  X6 = repmat(Xr(:, 1), 1, 6);   % 10 x 6: six decision values per solution

  % {F, X, V, warns, fails}; a failing call fails the column check.
  cases = {
    Fr,             Xr,            Vr,              true,  false  % the usual mistake
    Fr,             Xr,            V,               true,  false  % V a row: still the rows of F
    Fr(1:3, 1),     Xr(1:3, 1),    Vr(1:3),         true,  false  % three rows, one column
    F,              X,             V,               false, false  % one column per solution
    F,              X,             Vr,              false, false  % V a column is fine
    Fr,             Xr,            Vr(1:2),         false, false  % two solutions of ten objectives
    Fr,             Xr,            [Vr; 0],         false, false  % V longer than rows(F)
    F(:, 1:2),      X(1:2),        V(1:2),          false, false  % square F
    zeros(2, 0),    zeros(1, 0),   [],              false, false  % no solutions
    Fr,             1:10,          Vr,              true,  true   % X = 1:n as in the README
    Fr,             X6,            Vr,              true,  true   % the trial: OSY's six variables
    Fr,             X6,            Vr(1:3),         true,  true   % X alone fits one per row
    Fr,             1:10,          [Vr; 0],         false, true   % neither V nor X fits
    Fr(1:2, :),     1:3,           [0 0],           false, true   % square F
    F,              1:9,           V,               false, true   % F wider than tall
  };
  for k = 1:size(cases, 1)
    [f, x, v, warns, fails] = cases{k, :};
    for name = {'Velkor', 'Quastel'}
      what = sprintf('%s, case %d (F %dx%d, X %dx%d, V %d elements)', name{1}, k, ...
                     rows(f), columns(f), rows(x), columns(x), numel(v));
      id = [name{1} ':transposedInput'];
      [out, printed, err] = call(name{1}, f, x, v);
      if warns
        expect_one_warning(printed, id, name{1}, what);
      else
        expect_silent(printed, what);
      end
      if fails
        % The column error, exactly as without the warning.
        if isempty(err) || ~strcmp(err.identifier, [name{1} ':columnMismatch']) ...
           || ~strcmp(err.message, [name{1} ': Input F and X must have the same number.'])
          error('%s: expected the column error after the warning', what);
        end
        continue;
      end
      if ~isempty(err)
        error('%s: failed with %s', what, err.message);
      end
      % The result is that of the same call with only the first columns(f)
      % values of V, which never warns: the warning changes nothing else.
      [ref, quiet] = call(name{1}, f, x, v(1:columns(f)));
      expect_silent(quiet, [what ', first values of V only']);
      for o = 1:3
        expect_bits(out{o}, ref{o}, sprintf('%s, output %d', what, o));
      end
      if warns
        saved = warning('query', id);
        warning('off', id);
        [out_off, printed] = call(name{1}, f, x, v);
        warning(saved.state, id);
        expect_silent(printed, [what ', warning off']);
        for o = 1:3
          expect_bits(out_off{o}, ref{o}, sprintf('%s, warning off, output %d', what, o));
        end
      end
    end
  end

  % What the transposed call returns: the first two columns of the 10 x 2
  % arrays, as two solutions with ten objectives (only the first is feasible).
  [out, ~] = call('Velkor', Fr, Xr, Vr);
  expect_bits(out{2}, Xr, 'Velkor, transposed call, X2');
  expect_bits(out{3}, [0 0.7], 'Velkor, transposed call, V2');
  [out, ~] = call('Quastel', Fr, Xr, Vr);
  expect_bits(out{2}, Xr(:, 1), 'Quastel, transposed call, X2');
  % The call that the warning shows gives the intended answer.
  [F2, X2, V2] = Velkor(Fr.', Xr.', Vr.', 5);
  expect_bits(X2(1, :), [16 18 19 10 17], 'Velkor with the transposes, X2');

  % Each module's identifier is its own.
  saved = warning('query', 'Quastel:transposedInput');
  warning('off', 'Quastel:transposedInput');
  [~, printed] = call('Velkor', Fr, Xr, Vr);
  warning(saved.state, 'Quastel:transposedInput');
  expect_one_warning(printed, 'Velkor:transposedInput', 'Velkor', ...
                     'Velkor with Quastel''s warning off');
  column_sizes();
  printf('PASS transposed_input_test\n');
end

function column_sizes()
  % Before the column error, <Module>:columnSizes gives the sizes and the X that
  % fits: with X = [] (0 x 0), zeros(0, n), which applied warns nothing.
  [F, ~, V] = example_population('selection');
  for name = {'Velkor', 'Quastel'}
    id = [name{1} ':columnSizes'];
    warning('on', id);
    lastwarn('', '');
    [~, printed, err] = call(name{1}, F, [], V);
    [message, got] = lastwarn();
    warning('off', id);
    if isempty(err) || ~strcmp(err.identifier, [name{1} ':columnMismatch']) || ~strcmp(got, id) ...
       || isempty(strfind(message, 'F is 2x10')) || isempty(strfind(message, 'X is 0x0'))
      error('%s, X = []: expected %s with the sizes, then the column error:\n%s', name{1}, id, printed);
    end
    fix = regexp(message, 'zeros\(0, \d+\)', 'match', 'once');
    [out, printed, err] = call(name{1}, F, eval(fix), V);
    if ~isempty(err) || ~isempty(printed) || ~isequal(size(out{2}, 1), 0)
      error('%s, X = %s: expected a quiet call, got:\n%s', name{1}, fix, printed);
    end
  end
end

function [out, printed, err] = call(name, F, X, V)
  % Calls the module with five survivors for Velkor; returns the three outputs,
  % what the call printed, warnings included, and its error (empty if none).
  % lastwarn is cleared first so that expect_one_warning sees only this call's
  % warning.
  lastwarn('', '');
  out = cell(1, 3);
  err = [];
  if strcmp(name, 'Velkor')
    printed = evalc('try, [out{:}] = Velkor(F, X, V, 5); catch err, end');
  else
    printed = evalc('try, [out{:}] = Quastel(F, X, V); catch err, end');
  end
end

function expect_one_warning(printed, id, name, what)
  % Octave follows a warning with a "warning: called from" backtrace.
  count = numel(regexp(printed, '^warning: (?!called from)', 'lineanchors'));
  if count ~= 1
    error('%s: %d warnings printed, expected one:\n%s', what, count, printed);
  end
  [message, got] = lastwarn();
  if ~strcmp(got, id)
    error('%s: warning identifier "%s", expected "%s"', what, got, id);
  end
  % The message shows the call with the transposes.
  if strcmp(name, 'Velkor')
    shown = 'Velkor(F.'', X.'', V.'', N)';
  else
    shown = 'Quastel(F.'', X.'', V.'')';
  end
  if isempty(strfind(message, shown))
    error('%s: the warning "%s" does not show %s', what, message, shown);
  end
  % Apart from that call, the text names the routine once: in the prefix that
  % Octave puts in front of it.
  rest = strrep(message, shown, '');
  if numel(strfind(rest, name)) ~= 1 || ~strncmp(message, [name ': '], numel(name) + 2)
    error('%s: the warning "%s" does not name %s once', what, message, name);
  end
end

function expect_silent(printed, what)
  if ~isempty(printed)
    error('%s: expected no output, got:\n%s', what, printed);
  end
end

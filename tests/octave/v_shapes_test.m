% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function v_shapes_test
% V given as a row, a column, a longer vector or a matrix gives the same result;
% only its first value per solution is read, and V2 is always a row. A row or a
% column of n values warns nothing; a longer one, or a V with more than one row
% and more than one column, warns <Module>:vShape with the sum of constraint
% values that fits its shape, which its identifier silences. The fix it shows,
% applied, warns nothing and gives the right survivors.
  for id = {'Velkor:vShape', 'Quastel:vShape'}
    warning('on', id{1});
  end
  [F, X, V] = test_population(20, 2, 1, 2);
  [sF, sX, sV] = Velkor(F, X, V, 6);
  [qF, qX, qV] = Quastel(F, X, V);
  % {name, V, warns, the fixes shown}
  both = {'sum(max(G, 0), 1)', 'sum(max(G, 0), 2).'''};
  shapes = {'row', V, false, {}; 'column', V(:), false, {}; 'longer row', [V, -1 7 NaN], true, both; ...
            'longer column', [V(:); 99; -99], true, both; 'matrix', reshape(V, 4, 5), true, both; ...
            'larger matrix', [reshape(V, 5, 4), [1; 2; 3; 4; 5]], true, both; ...
            'n x 6 matrix', [V(:), rand(20, 5)], true, {'sum(max(G, 0), 2).'''}; ...
            '6 x n matrix', [V; rand(5, 20)], true, {'sum(max(G, 0), 1)'}};
  for k = 1:size(shapes, 1)
    [name, W, warns, fixes] = shapes{k, :};
    for module = {'Velkor', 'Quastel'}
      what = sprintf('%s, V as %s', module{1}, name);
      [out, printed, warned] = call(module{1}, F, X, W);
      % The result is that of the same call with the first n elements of W as a
      % row, and so, where those are V, that of V itself.
      [want, quiet] = call(module{1}, F, X, reshape(W(1:numel(V)), 1, []));
      if ~isempty(quiet)
        error('%s: a row V warned:\n%s', what, quiet);
      end
      if isequal(W(1:numel(V)), V(:).')
        if strcmp(module{1}, 'Velkor')
          expect_bits(want{2}, sX, [what ', the first n elements, X2']);
        else
          expect_bits(want{2}, qX, [what ', the first n elements, X2']);
        end
      end
      for o = 1:3
        expect_bits(out{o}, want{o}, sprintf('%s, output %d', what, o));
      end
      id = [module{1} ':vShape'];
      if warns
        expect_vshape(printed, warned, id, module{1}, numel(V), fixes, what);
        saved = warning('query', id);
        warning('off', id);
        [out, printed] = call(module{1}, F, X, W);
        warning(saved.state, id);
        if ~isempty(printed)
          error('%s, warning off: printed %s', what, printed);
        end
        expect_bits(out{2}, want{2}, [what ', warning off, X2']);
      elseif ~isempty(printed)
        error('%s: expected no warning, got:\n%s', what, printed);
      end
    end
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
  warning('off', 'Quastel:vShape');
  [~, X2, V2] = Quastel(F, X, [V'; 0; 0]);
  warning('on', 'Quastel:vShape');
  expect_bits(X2, [102 104 106], 'Quastel X2, example V as a longer column');
  expect_bits(V2, [0 1e-5 0], 'Quastel V2, example V as a longer column');
  apply_the_fix();
  printf('PASS v_shapes_test\n');
end

function apply_the_fix()
  % Constraint values of the worked example, one column per solution (k x n)
  % and one row per solution (n x k), given as V: the warning shows the sum
  % that fits; that sum, applied, warns nothing and gives the survivors.
  [F, X, V] = example_population('selection');
  G = [V; -ones(1, 10); zeros(1, 10)];
  for shape = {{'k x n', G}, {'n x k', G.'}}
    [name, G] = shape{1}{:};
    for module = {'Velkor', 'Quastel'}
      what = sprintf('%s, G %s', module{1}, name);
      [~, printed, warned] = call(module{1}, F, X, G);
      fix = regexp(warned{1}, 'V = (sum\(max\(G, 0\), [12]\)(\.'')?)', 'tokens', 'once');
      if isempty(fix) || ~strcmp(warned{2}, [module{1} ':vShape'])
        error('%s: no fix in the warning:\n%s', what, printed);
      end
      [out, printed] = call(module{1}, F, X, eval(fix{1}));
      if ~isempty(printed)
        error('%s: the fix %s warned:\n%s', what, fix{1}, printed);
      end
      want = call(module{1}, F, X, V);
      expect_bits(out{2}, want{2}, [what ', the fix applied, X2']);
    end
  end
end

function [out, printed, warned] = call(name, F, X, V)
  % Calls the module (six survivors for Velkor); returns the three outputs, what
  % the call printed, warnings included, and its last warning as {message, id}.
  lastwarn('', '');
  out = cell(1, 3);
  if strcmp(name, 'Velkor')
    printed = evalc('[out{:}] = Velkor(F, X, V, 6);');
  else
    printed = evalc('[out{:}] = Quastel(F, X, V);');
  end
  warned = cell(1, 2);
  [warned{:}] = lastwarn();
end

function expect_vshape(printed, warned, id, name, n, fixes, what)
  % One warning, with the identifier, saying what is used and the fixes.
  count = numel(regexp(printed, '^warning: (?!called from)', 'lineanchors'));
  [message, got] = warned{:};
  if count ~= 1 || ~strcmp(got, id)
    error('%s: expected one warning %s, got %d, last "%s":\n%s', what, id, count, got, printed);
  end
  said = [{sprintf('for n = %d solutions: the first n', n)}, fixes];
  for k = 1:numel(said)
    if isempty(strfind(message, said{k}))
      error('%s: the warning "%s" does not say "%s"', what, message, said{k});
    end
  end
  if numel(strfind(message, name)) ~= 1
    error('%s: the warning "%s" does not name %s once', what, message, name);
  end
end

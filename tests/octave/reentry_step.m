% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function reentry_step(action, k)
% REENTRY_STEP  One step of the nested-call test (reentry_commands.txt), which
% octave-cli reads from its standard input with debug_on_warning(true):
%   reentry_step('outer', k)  makes outer call k, which warns and so stops at the
%                             debug> prompt; its result is kept.
%   reentry_step('outer-failed', k)  after an outer call that ended in an error:
%                             keeps that error.
%   reentry_step('inner', k)  typed at that prompt: makes inner call k there and
%                             keeps its result; fails unless Octave is in the
%                             debugger.
%   reentry_step('check')     compares every kept result with the same call made
%                             apart, bit for bit, and ends octave-cli: status 0
%                             when all agree and every case ran, 1 otherwise.
  global reentry_outer reentry_inner
  cases = reentry_cases();
  switch action
    case 'outer'
      % Each outer call stops at one warning: the sizes that follow the
      % transposed-input warning before the column error stay quiet here.
      warning('off', 'Velkor:columnSizes');
      warning('off', 'Quastel:columnSizes');
      % Not inside try: Octave stops at a warning only outside try blocks.
      out = cell(1, 3);
      [out{:}] = run_call(cases{k, 1});
      reentry_outer{k} = out;
    case 'outer-failed'
      % After an outer call that ended in an error: keep that error.
      [message, id] = lasterr();
      reentry_outer{k} = {id, message};
    case 'inner'
      if ~isdebugmode()
        error('reentry_step: the inner call of case %d is not made at a debug> prompt', k);
      end
      out = cell(1, 3);
      [out{:}] = run_call(cases{k, 2});
      reentry_inner{k} = out;
    case 'check'
      failed = false;
      for c = 1:size(cases, 1)
        for part = 1:2
          kept = {reentry_outer, reentry_inner}{part};
          what = sprintf('case %d, %s call %s', c, {'outer', 'inner'}{part}, cases{c, part}.name);
          if numel(kept) < c || isempty(kept{c})
            printf('FAIL %s: not made\n', what);
            failed = true;
            continue;
          end
          got = kept{c};
          want = cell(1, 3);
          state = warning('off', 'all');
          try
            [want{:}] = run_call(cases{c, part});
          catch err
            want = {err.identifier, err.message};
          end
          warning(state);
          if ~same_bits(got, want)
            printf('FAIL %s: differs from the same call made apart\n', what);
            failed = true;
          end
        end
      end
      if failed
        exit(1);
      end
      printf('PASS reentry_test (%d nested calls)\n', size(cases, 1));
      exit(0);
  end
end

function cases = reentry_cases()
  % {outer call, inner call}; each outer call gives exactly one warning, and
  % the 'rows' ones then fail the column check.
  small_v = struct('name', 'Velkor 2 x 1000', 'module', 'Velkor', 'data', 'small', 'N', 500);
  large_v = struct('name', 'Velkor 50 x 200000', 'module', 'Velkor', 'data', 'large', 'N', 5);
  small_q = struct('name', 'Quastel 2 x 1000', 'module', 'Quastel', 'data', 'small', 'N', []);
  large_q = struct('name', 'Quastel 50 x 200000', 'module', 'Quastel', 'data', 'large', 'N', []);
  transposed_v = struct('name', 'Velkor transposed', 'module', 'Velkor', 'data', 'transposed', 'N', 1);
  transposed_q = struct('name', 'Quastel transposed', 'module', 'Quastel', 'data', 'transposed', 'N', []);
  vshape_v = struct('name', 'Velkor V a matrix', 'module', 'Velkor', 'data', 'vshape', 'N', 2);
  vshape_q = struct('name', 'Quastel V a matrix', 'module', 'Quastel', 'data', 'vshape', 'N', []);
  rows_v = struct('name', 'Velkor rows, X = 1:n', 'module', 'Velkor', 'data', 'rows', 'N', 5);
  rows_q = struct('name', 'Quastel rows, X = 1:n', 'module', 'Quastel', 'data', 'rows', 'N', []);
  cases = {transposed_v, small_v; transposed_v, large_v; transposed_q, small_q; transposed_q, large_q;
           transposed_v, small_q; transposed_q, small_v; vshape_v, large_v; vshape_q, large_q;
           rows_v, large_v; rows_q, large_q};
end

function varargout = run_call(c)
  [F, X, V] = inputs(c.data);
  if strcmp(c.module, 'Velkor')
    [varargout{1:3}] = Velkor(F, X, V, c.N);
  else
    [varargout{1:3}] = Quastel(F, X, V);
  end
end

function [F, X, V] = inputs(kind)
  % Repeatable values without the random generator's state.
  spread = @(m, n, s) reshape(mod((1:m * n) * 0.6180339887 + s, 1), m, n);
  switch kind
    case 'transposed'   % F 3 x 2 with one V value per row of F
      F = spread(3, 2, 0.1); X = [1 2]; V = [0 0 0];
    case 'vshape'       % V the matrix of two constraints' values
      F = spread(2, 3, 0.4); X = 1:3; V = [0 1 0; 0 0 2];
    case 'rows'         % one solution per row with X = 1:n: warns, then fails
      F = spread(10, 2, 0.5); X = 1:10; V = zeros(10, 1);
    case 'small'
      F = spread(2, 1000, 0.2); X = 1:1000; V = zeros(1, 1000);
    case 'large'        % the issue's large call: all infeasible
      F = spread(50, 200000, 0.3); X = 1:200000; V = ones(1, 200000);
  end
end

function same = same_bits(a, b)
  same = numel(a) == numel(b);
  for o = 1:numel(a)
    if ~same, return; end
    if ischar(a{o}) || ischar(b{o})
      same = isequal(a{o}, b{o});
    else
      same = isequal(size(a{o}), size(b{o})) && isequal(num2hex(a{o}(:)), num2hex(b{o}(:)));
    end
  end
end

% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function host_bits_test(reference)
% The Octave modules give the same bits as the MATLAB-ABI modules loaded by the
% project's test host, call for call: the worked examples, pseudo-random
% populations, special values and failing calls. REFERENCE is the host_reference
% program (default: the HOST_REFERENCE environment variable).
  % The populations hold failed evaluations (NaN objectives), NaN violations and
  % rows without objectives on purpose; their warnings are tested elsewhere.
  restore = quiet_warnings(value_warnings());
  if nargin < 1
    reference = getenv('HOST_REFERENCE');
  end
  if isempty(reference) || ~exist(reference, 'file')
    error('host_bits_test: host_reference program not found: "%s"', reference);
  end
  calls = make_calls();

  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_dir(work));
  callsFile = fullfile(work, 'calls.txt');
  outcomesFile = fullfile(work, 'outcomes.txt');
  fid = fopen(callsFile, 'w');
  fprintf(fid, '%d\n', numel(calls));
  for k = 1:numel(calls)
    c = calls{k};
    fprintf(fid, '%s %d %d %d %d', c.module, size(c.F, 1), size(c.X, 1), size(c.F, 2), numel(c.V));
    if strcmp(c.module, 'Velkor')
      fprintf(fid, '%s', hex_list(c.N));
    end
    fprintf(fid, '%s\n%s\n%s\n', hex_list(c.F), hex_list(c.X), hex_list(c.V));
  end
  fclose(fid);

  [status, output] = system(sprintf('"%s" "%s" "%s"', reference, callsFile, outcomesFile));
  if status ~= 0
    error('host_bits_test: host_reference failed (%d): %s', status, output);
  end
  expected = strsplit(fileread(outcomesFile), "\n");
  expected = expected(~cellfun(@isempty, expected));
  if numel(expected) ~= numel(calls)
    error('host_bits_test: %d outcomes for %d calls', numel(expected), numel(calls));
  end

  for k = 1:numel(calls)
    actual = outcome_line(calls{k});
    if ~strcmp(actual, expected{k})
      error('host_bits_test: call %d (%s) differs\n  Octave:    %s\n  test host: %s', ...
            k, calls{k}.what, actual, expected{k});
    end
  end
  printf('PASS host_bits_test: %d calls, the same bits in both hosts\n', numel(calls));
end

function calls = make_calls()
  calls = {};
  [F, X, V] = example_population('selection');
  for N = [0:11, 2.9, -0.7, 2^31 - 1]
    calls{end + 1} = velkor_call(F, X, V, N, sprintf('selection example, N = %g', N));
  end
  calls{end + 1} = quastel_call(F, X, V, 'selection example');
  [F, X, V] = example_population('filter');
  calls{end + 1} = quastel_call(F, X, V, 'filter example');
  calls{end + 1} = velkor_call(F, X, V, 4, 'filter example');
  calls{end + 1} = quastel_call([0 -1 1; 0 0.000008 -0.000005], 1:3, [0 0 0], 'tolerance chain');

  % Pseudo-random populations, cut at many places.
  shapes = [60 3 2; 40 2 1; 100 2 3; 30 4 0; 25 1 1];
  for s = 1:size(shapes, 1)
    [F, X, V] = test_population(shapes(s, 1), shapes(s, 2), shapes(s, 3), 7 * s);
    for N = unique([0 1 2 round(shapes(s, 1) * [0.1 0.25 0.4 0.5 0.75]) shapes(s, 1) 1000])
      calls{end + 1} = velkor_call(F, X, V, N, sprintf('population %d, N = %d', s, N));
    end
    calls{end + 1} = quastel_call(F, X, V, sprintf('population %d', s));
    % The same objectives shrunk so that most differences lie within the tolerance.
    G = F * 3e-5;
    calls{end + 1} = velkor_call(G, X, V, round(shapes(s, 1) / 3), sprintf('population %d near the tolerance', s));
    calls{end + 1} = quastel_call(G, X, V, sprintf('population %d near the tolerance', s));
  end

  % Special values: NaN and infinite objectives, signed zeros, subnormal and
  % unusual NaN decision values, NaN, -Inf and -0 violations.
  F = [0 -0 NaN 1 Inf -Inf 2 0.5; 1 2 0 NaN 0 3 -0 0.5];
  X = [hex2num('7ff8000000000123'), 4.9e-324, -0, 1, 2, 3, hex2num('fff0000000000001'), 5];
  V = [0 -0 0 NaN -Inf 0 1e-5 5e-6];
  for N = [0 3 5 8]
    calls{end + 1} = velkor_call(F, X, V, N, sprintf('special values, N = %d', N));
  end
  calls{end + 1} = quastel_call(F, X, V, 'special values');

  % Failing calls report the same text.
  calls{end + 1} = velkor_call(F, X, V(1:7), 3, 'short V');
  calls{end + 1} = velkor_call(F, X, V, -1, 'negative N');
  calls{end + 1} = velkor_call(F, X, V, NaN, 'NaN N');
  calls{end + 1} = quastel_call(F, X, V(1:7), 'short V');
end

function c = velkor_call(F, X, V, N, what)
  c = struct('module', 'Velkor', 'F', F, 'X', X, 'V', reshape(V, 1, []), 'N', N, 'what', what);
end

function c = quastel_call(F, X, V, what)
  c = struct('module', 'Quastel', 'F', F, 'X', X, 'V', reshape(V, 1, []), 'N', [], 'what', what);
end

function line = outcome_line(c)
  try
    if strcmp(c.module, 'Velkor')
      [F2, X2, V2] = Velkor(c.F, c.X, c.V, c.N);
    else
      [F2, X2, V2] = Quastel(c.F, c.X, c.V);
    end
  catch err
    message = err.message;
    prefix = [c.module ': '];
    if strncmp(message, prefix, numel(prefix))
      message = message(numel(prefix) + 1:end);
    end
    line = [c.module ' error ' message];
    return;
  end
  line = [c.module, matrix_text('F2', F2), matrix_text('X2', X2), matrix_text('V2', V2)];
end

function t = matrix_text(label, A)
  t = sprintf(' %s %d %d%s', label, size(A, 1), size(A, 2), hex_list(A));
end

function t = hex_list(A)
  % ' <bits>' for each element, column-major.
  if isempty(A)
    t = '';
    return;
  end
  h = num2hex(A(:));
  t = reshape([repmat(' ', size(h, 1), 1), h]', 1, []);
end

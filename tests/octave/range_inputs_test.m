% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function range_inputs_test
% Calls with ranges (10:19 and the like, which Octave keeps as base, increment and
% count rather than as a matrix) for F, X and V: 10^5 calls to each module leave
% the process's resident memory within 2 MB of where it started, and the results
% are those of the same values given as matrices.
  F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
  V = [0 0.7 3 0 0 0 0 0 0.000006 0];
  % The README's example with X a range, and F, X and V all ranges (one objective;
  % V negative, so every solution is feasible).
  [~, X2, ~] = Velkor(F, 10:19, V, 5);
  expect_equal(X2, [16 18 19 10 17], 'Velkor with X = 10:19');
  [F2, X2, V2] = Velkor(1:10, 10:19, -10:-1, 3);
  [G2, Y2, W2] = Velkor(full_of(1:10), full_of(10:19), full_of(-10:-1), 3);
  expect_equal({F2, X2, V2}, {G2, Y2, W2}, 'Velkor with ranges against matrices');
  [F2, X2, V2] = Quastel(10:-1:1, 10:19, -10:-1);
  [G2, Y2, W2] = Quastel(full_of(10:-1:1), full_of(10:19), full_of(-10:-1));
  expect_equal({F2, X2, V2}, {G2, Y2, W2}, 'Quastel with ranges against matrices');
  expect_equal(X2, 19, 'Quastel with ranges');

  calls = 100000;
  for k = 1:2000   % settle the allocator's pools first
    [~, ~, ~] = Velkor(F, 10:19, V, 5);
    [~, ~, ~] = Quastel(1:10, 10:19, -10:-1);
  end
  before = resident_bytes();
  for k = 1:calls
    [~, ~, ~] = Velkor(F, 10:19, V, 5);
    [~, ~, ~] = Velkor(1:10, 10:19, -10:-1, 3);
  end
  velkor = resident_bytes() - before;
  before = resident_bytes();
  for k = 1:calls
    [~, ~, ~] = Quastel(F, 10:19, V);
    [~, ~, ~] = Quastel(1:10, 10:19, -10:-1);
  end
  quastel = resident_bytes() - before;
  printf('resident memory growth over %d calls with ranges: Velkor %.2f MB, Quastel %.2f MB\n', ...
         2 * calls, velkor / 1e6, quastel / 1e6);
  if velkor >= 2e6 || quastel >= 2e6
    error('range_inputs_test: resident memory grew by %.2f MB (Velkor) and %.2f MB (Quastel)', ...
          velkor / 1e6, quastel / 1e6);
  end
  printf('PASS range_inputs_test\n');
end

% The values of a range as an ordinary matrix.
function m = full_of(r)
  m = zeros(size(r));
  m(:) = r;
end

% VmRSS of /proc/self/status, in bytes.
function b = resident_bytes()
  text = fileread('/proc/self/status');
  kb = sscanf(regexp(text, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1}, '%d');
  b = kb * 1024;
end

% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function plain_rules_test(populations)
% Both modules against the plain functions of examples/ (velkor_plain,
% quastel_plain), which are the reference's rules written as loops: every
% output equal bit for bit, on hand-picked populations and on POPULATIONS
% generated ones (default 400). Velkor runs with every N from 0 to n + 1, a
% fractional one and 2^31 - 1, so that every kind of cut occurs: the
% feasibility order, the end of a front, both cuts by position, thinning, and
% the places left to the failed evaluations (a NaN objective).
% The generated populations hold ties, duplicates, tolerance cycles, steps of
% exactly 1e-5, points on a line (exactly equal densities), distances below
% 1e-10 within one front, NaN, infinities and signed zeros, V at and around
% the feasibility bound and in several shapes, FDim 0 to 5, XDim 0 to 2, n 0
% to 24.
  if nargin < 1
    populations = 400;
  end
  % Some generated shapes look like one solution per row, or give V in a shape
  % that warns; the warnings are tested elsewhere and only clutter here.
  restore = quiet_warnings([{'Velkor:transposedInput', 'Quastel:transposedInput', 'Velkor:vShape', ...
                             'Quastel:vShape'}, value_warnings()]);
  hows = struct('order', 0, 'fronts', 0, 'position', 0, 'density', 0, 'failed', 0);
  calls = 0;
  fixed = fixed_populations();
  for k = 1:numel(fixed)
    p = fixed{k};
    [hows, calls] = compare(p.F, p.X, p.V, sprintf('fixed population %d', k), hows, calls);
  end
  for k = 1:populations
    [F, X, V] = generated_population(k);
    [hows, calls] = compare(F, X, V, sprintf('generated population %d', k), hows, calls);
  end
  % The generator must reach every rule that decides a cut.
  for name = fieldnames(hows).'
    if hows.(name{1}) < 20
      error('only %d cuts decided by "%s": the populations miss that rule', ...
            hows.(name{1}), name{1});
    end
  end
  printf('PASS plain_rules_test: %d calls, equal bit for bit (cuts: %d by order, %d at a front''s end, %d by position, %d by density, %d among failed evaluations)\n', ...
         calls, hows.order, hows.fronts, hows.position, hows.density, hows.failed);
end

function [hows, calls] = compare(F, X, V, what, hows, calls)
  n = size(F, 2);
  P = cell(1, 4);
  M = cell(1, 3);
  for N = [0:n + 1, fix(n / 2) + 0.9, 2^31 - 1]
    [P{1:4}] = velkor_plain(F, X, V, N);
    [M{1:3}] = Velkor(F, X, V, N);
    expect_same(M, P(1:3), sprintf('Velkor, %s, N = %g', what, N), F, X, V);
    hows.(P{4}) = hows.(P{4}) + 1;
    calls = calls + 1;
  end
  [P{1:3}] = quastel_plain(F, X, V);
  [M{1:3}] = Quastel(F, X, V);
  expect_same(M, P(1:3), ['Quastel, ' what], F, X, V);
  calls = calls + 1;
end

function expect_same(module, plain, what, F, X, V)
  names = {'F2', 'X2', 'V2'};
  for o = 1:3
    try
      expect_bits(module{o}, plain{o}, sprintf('%s, %s', what, names{o}));
    catch err
      error('%s\n  module: %s\n  plain:  %s\n  F = %s\n  X = %s\n  V = %s', err.message, ...
            mat2str(module{o}, 17), mat2str(plain{o}, 17), mat2str(F, 17), ...
            mat2str(X, 17), mat2str(V, 17));
    end
  end
end

function list = fixed_populations()
  % Populations whose outcome the reference works through or names.
  p = @(F, V) struct('F', F, 'X', 1:size(F, 2), 'V', V);
  list = {
    p([17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24], [0 0.7 3 0 0 0 0 0 0.000006 0])
    p([2 1 1 3 2 1.5; 2 3 1 1 3 1.5], [0 0 2 1e-5 NaN 0])
    p([1 2 3 4 5], [2 NaN 0 1e-5 -1])
    p([1 2 3 4], [3 1 1 0])
    p([0 3 6 9; 12 8 4 0], zeros(1, 4))                        % equal densities
    p([0 3 3 9 12; 16 12 12 4 0], zeros(1, 5))                 % a duplicate
    p([1e-6 2e-6 0; 1e-6 -1e-6 0], zeros(1, 3))                % a tolerance cycle
    p([1e-6 2e-6 0 5; 1e-6 -1e-6 0 5], zeros(1, 4))            % the cycle and one behind it
    p([1e-6 0 3e-6 0; 3e-6 3e-6 -1e-6 1e-6], zeros(1, 4))      % rank 1 under a rank-3 dominator
    p([0 -1 1; 0 0.000008 -0.000005], zeros(1, 3))             % a removed solution still removes
    p([0 0.000001; 0.000001 0], [0 0])                         % both dominate within the tolerance
    p([3 2 1; 3 2 1], [-2 0 5e-6])                             % a chain
    p([1 1; 2 2 + 1e-6], [0 0])
    % Tolerance cycles far below 1e-10 put points closer than 1e-10 into one
    % front: the cap of the inverse distance decides the thinning.
    p([4 0 -3 -2 -3 -4 -4 -1 -2; 4 1 -3 2 4 -3 2 0 1] * 3e-11, zeros(1, 9))
    p([-4 -2 0 0 0 1 -4 0 -4 -2; -4 -3 2 2 4 -3 3 2 -3 -3; 4 0 1 -2 2 4 -3 0 -1 -3] * 3e-11, zeros(1, 10))
    p([NaN 1 2 3; 0 1 2 3], zeros(1, 4))
    % Failed evaluations: behind every front, in the feasibility order, cut by
    % position; infeasible ones keep the V order.
    p([0 1 2 NaN; 0 1 2 NaN], zeros(1, 4))
    p([NaN 1 NaN 2 NaN], zeros(1, 5))
    p([NaN NaN 1 NaN 3], [1e-6 -1 0 2 0])
    p([Inf 1 2 0; 0 1 2 Inf], zeros(1, 4))
    p(zeros(0, 5), zeros(1, 5))                                % no objectives
    p(zeros(2, 0), [])                                         % no solutions
  };
  list{end + 1} = struct('F', [1 2 3; 3 2 1], 'X', zeros(0, 3), 'V', [0; 0; 0; 7]);
end

function [F, X, V] = generated_population(k)
  rand('state', k);
  randn('state', k);
  pick = @(values) values(randi(numel(values)));
  n = pick([0 1 1 2 2 3 3 4 5 6 6 7 8 8 9 10 10 11 12 12 13 14 16 18 20 24]);
  fdim = pick([0 1 1 2 2 2 2 3 3 3 5]);
  xdim = pick([0 1 1 2]);

  span = randi(6);
  switch randi(7)
    case 1   % small integers: ties and duplicates
      F = randi([0 span], fdim, n);
    case 2   % millionths: dominance within the tolerance, cycles
      F = randi([-8 8], fdim, n) * 1e-6;
    case 3   % steps of exactly the tolerance and around it
      steps = [0, 1e-5, -1e-5, 2e-5, 1e-6, 9e-6];
      F = randi([0 2], fdim, n) + 0.3 + reshape(steps(randi(numel(steps), 1, fdim * n)), fdim, n);
    case 4   % points on a line, evenly spaced: exactly equal densities
      t = randi([0 span], 1, n) * 3;
      F = zeros(fdim, n);
      for r = 1:fdim
        if mod(r, 2) == 1
          F(r, :) = t;
        else
          F(r, :) = 3 * span - t;
        end
      end
    case 5   % the same far below the tolerance: tolerance cycles put points
             % closer than 1e-10 into one front
      F = randi([-4 4], fdim, n) * 3e-11;
    case 6   % spread values
      F = rand(fdim, n) * span;
    otherwise   % a mixture
      F = randi([0 span], fdim, n) + randi([-12 12], fdim, n) * 1e-6;
      F(rand(fdim, n) < 0.3) = 0.5;
  end
  % Now and then a special value in F.
  specials = [NaN, Inf, -Inf, -0, hex2num('7ff8000000000123'), hex2num('fff8000000000000')];
  if rand() < 0.25 && fdim * n > 0
    for c = 1:randi(2)
      F(randi(fdim * n)) = specials(randi(numel(specials)));
    end
  end

  X = randn(xdim, n);
  if xdim * n > 0 && rand() < 0.2
    X(randi(xdim * n)) = specials(randi(numel(specials)));
  end

  % V: mostly feasible, so that the fronts and the thinning are reached; now
  % and then values at and around the bound, and special values.
  pool = [0, -0, 1e-5, 1e-5 - eps(1e-5), 1e-5 + eps(1e-5), 9.99e-6, 5e-6, -1, 0.5, 3, Inf, -Inf, NaN];
  V = zeros(1, n);
  feasibleShare = pick([1 0.9 0.7 0.4]);
  for i = 1:n
    if rand() >= feasibleShare
      V(i) = pool(randi(numel(pool)));
    end
  end
  % V in another shape: a column, a longer row, or a matrix of two rows.
  switch randi(5)
    case 1
      V = V.';
    case 2
      V = [V, 1, NaN];
    case 3
      if mod(n, 2) == 0
        V = reshape(V, 2, n / 2);
      end
  end
end

% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function final = bring_your_own_ea(generations)
% BRING_YOUR_OWN_EA  Velkor and Quastel inside an evolutionary algorithm (EA)
% that keeps one row per solution, as most toolboxes do.
%
%   final = bring_your_own_ea              100 generations
%   final = bring_your_own_ea(generations)
%
% Returns the final feasible non-dominated set, one row per solution:
% final.P (decision variables), final.F (objectives), final.G (constraints).
%
% The EA's own data, one row per solution (n solutions):
%   P  n x 2   decision variables
%   F  n x 2   objective values, both minimised
%   G  n x 2   constraint values; constraint j holds when G(i, j) <= 0
% Velkor and Quastel want one column per solution and one violation value per
% solution. The adapter is three lines:
%   V = sum(max(G, 0), 2);                    summed positive parts; 0 = feasible
%   [~, idx, ~] = Velkor(F.', 1:n, V.', mu);  passing 1:n as X returns, in the
%                                             second output, the row numbers of
%                                             the survivors
%   P = P(idx, :);  F = F(idx, :);  ...       keep those rows
% Velkor returns the survivors best first (feasible first, then front by
% front), so a survivor's position in idx is its rank in the tournament.
%
% The problem is SRN (Srinivas and Deb, 1994), x1 and x2 in [-20, 20]:
%   minimise    f1 = 2 + (x1 - 2)^2 + (x2 - 1)^2,   f2 = 9 x1 - (x2 - 1)^2
%   subject to  g1 = x1^2 + x2^2 - 225 <= 0,        g2 = x1 - 3 x2 + 10 <= 0

  if nargin < 1
    generations = 100;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    rand('state', 7); randn('state', 7);   % repeatable runs
  else
    rng(7);
  end
  mu = 60;                      % population size
  lo = [-20, -20];
  hi = [20, 20];

  P = lo + (hi - lo) .* rand(mu, 2);
  [F, G] = srn(P);
  for gen = 1:generations
    % Parents: binary tournaments on rank (rows are already in rank order).
    a = randi(mu, mu, 1);
    b = randi(mu, mu, 1);
    parents = P(min(a, b), :);
    % Children: blend each parent with the next one, then a small mutation.
    w = rand(mu, 1);
    C = w .* parents + (1 - w) .* parents([2:end, 1], :);
    C = C + 0.5 * randn(mu, 2) .* (rand(mu, 2) < 0.5);
    C = min(max(C, lo), hi);
    [FC, GC] = srn(C);

    % Survival: parents and children together, mu survivors.
    P = [P; C];
    F = [F; FC];
    G = [G; GC];
    V = sum(max(G, 0), 2);
    [~, idx, ~] = Velkor(F.', 1:size(P, 1), V.', mu);
    P = P(idx, :);
    F = F(idx, :);
    G = G(idx, :);
  end

  % The feasible non-dominated set of the last population, in row order.
  V = sum(max(G, 0), 2);
  [~, best, ~] = Quastel(F.', 1:mu, V.');
  final = struct('P', P(best, :), 'F', F(best, :), 'G', G(best, :));
  fprintf('%d generations: %d feasible non-dominated solutions, f1 %.1f to %.1f, f2 %.1f to %.1f\n', ...
          generations, numel(best), min(final.F(:, 1)), max(final.F(:, 1)), ...
          min(final.F(:, 2)), max(final.F(:, 2)));
end

function [F, G] = srn(P)
  % Objectives and constraints of SRN, one row per solution.
  x1 = P(:, 1);
  x2 = P(:, 2);
  F = [2 + (x1 - 2) .^ 2 + (x2 - 1) .^ 2, 9 * x1 - (x2 - 1) .^ 2];
  G = [x1 .^ 2 + x2 .^ 2 - 225, x1 - 3 * x2 + 10];
end

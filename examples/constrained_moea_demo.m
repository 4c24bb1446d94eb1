% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function constrained_moea_demo(png_file)
% CONSTRAINED_MOEA_DEMO  A small constrained multi-objective evolutionary
% algorithm built on the two modules: Velkor picks the survivors of each
% generation, Quastel extracts the final feasible non-dominated set.
%
%   constrained_moea_demo             writes the plot to the file named by the
%                                     DEMO_PNG environment variable, or to
%                                     demo_front.png in the current folder
%   constrained_moea_demo(png_file)   writes the plot to png_file
%
% The problem is TNK (Tanaka, 1995), two variables in [0, pi]:
%   minimise  f1 = x1,  f2 = x2
%   subject to  c1 = x1^2 + x2^2 - 1 - 0.1 cos(16 arctan(x1 / x2)) >= 0
%               c2 = (x1 - 0.5)^2 + (x2 - 0.5)^2 <= 0.5
% Its Pareto front is the part of the curve c1 = 0 that lies inside c2 and that
% no other point of the curve dominates; it falls apart into several pieces.
%
% The algorithm: a population of 100; each generation makes 100 children by
% binary tournaments on the survivors' order (Velkor returns the best first),
% simulated binary crossover and polynomial mutation, then lets Velkor choose 100
% survivors from parents and children. V is the summed constraint violation.
% Runs are repeatable: the generator is seeded.

  if nargin < 1 || isempty(png_file)
    png_file = getenv('DEMO_PNG');
    if isempty(png_file)
      png_file = 'demo_front.png';
    end
  end

  rand('state', 20240611);   % repeatable runs
  popSize = 100;
  generations = 120;
  reportEvery = 10;
  lo = [0; 0];
  hi = [pi; pi];

  front = tnk_front(2000);
  hvRef = [1.2, 1.2];
  hvFront = hypervolume(front, hvRef);

  % Initial population, uniform in the box.
  X = lo + (hi - lo) .* rand(2, popSize);
  [F, V] = tnk(X);

  printf('TNK, population %d, %d generations\n', popSize, generations);
  printf('%10s %9s %10s %12s\n', 'generation', 'feasible', 'IGD', 'hypervolume');
  for gen = 1:generations
    % Parents by binary tournament on position: Velkor puts better solutions at
    % lower positions (feasible first, then by front).
    a = randi(popSize, 1, popSize);
    b = randi(popSize, 1, popSize);
    parents = X(:, min(a, b));
    children = polynomial_mutation(sbx(parents, lo, hi, 15, 0.9), lo, hi, 20);
    [Fc, Vc] = tnk(children);

    % Survivors of parents and children together.
    [F, X, V] = Velkor([F, Fc], [X, children], [V, Vc], popSize);

    if mod(gen, reportEvery) == 0 || gen == 1
      [Fs, ~, ~] = Quastel(F, X, V);
      printf('%10d %9d %10.5f %12.5f\n', gen, sum(V < 1e-5), igd(front, Fs), ...
             hypervolume(Fs', hvRef));
    end
  end

  [Ffinal, ~, ~] = Quastel(F, X, V);
  finalIgd = igd(front, Ffinal);
  finalHv = hypervolume(Ffinal', hvRef);
  printf('final: %d feasible non-dominated solutions, IGD %.5f, hypervolume %.5f (true front %.5f)\n', ...
         size(Ffinal, 2), finalIgd, finalHv, hvFront);
  try
    plot_front(front, Ffinal, finalIgd, png_file);
  catch err
    % Octave draws all text with its FreeSans font (Debian: fonts-freefont-otf).
    error('constrained_moea_demo: the plot failed (%s); are gnuplot and Octave''s FreeSans font installed?', ...
          err.message);
  end
  printf('plot written to %s\n', png_file);
end

function [F, V] = tnk(X)
  % Objectives and summed constraint violation of TNK, one column per solution.
  x1 = X(1, :);
  x2 = X(2, :);
  F = [x1; x2];
  c1 = x1 .^ 2 + x2 .^ 2 - 1 - 0.1 * cos(16 * atan2(x1, x2));   % arctan(x1/x2) for x >= 0
  c2 = (x1 - 0.5) .^ 2 + (x2 - 0.5) .^ 2 - 0.5;
  V = max(0, -c1) + max(0, c2);
end

function P = tnk_front(count)
  % Points of the true front, one per row: the curve c1 = 0, written in polar
  % form with angle t = arctan(x1/x2), kept where c2 holds and where no other
  % point of the curve dominates.
  t = linspace(0, pi / 2, 200 * count)';
  r = sqrt(1 + 0.1 * cos(16 * t));
  P = [r .* sin(t), r .* cos(t)];
  P = P((P(:, 1) - 0.5) .^ 2 + (P(:, 2) - 0.5) .^ 2 <= 0.5, :);
  P = nondominated(P);
  % Thin to about count points spread along the front.
  keep = unique(round(linspace(1, size(P, 1), count)));
  P = P(keep, :);
end

function P = nondominated(P)
  % The rows of P that no other row dominates (two objectives, minimised).
  P = sortrows(P, [1 2]);
  best = cummin(P(:, 2));
  keep = [true; P(2:end, 2) < best(1:end - 1)];
  P = P(keep, :);
end

function d = igd(front, F)
  % Inverted generational distance: the mean distance from each point of the
  % true front to the nearest solution of F (one solution per column).
  if isempty(F)
    d = Inf;
    return;
  end
  dx = front(:, 1) - F(1, :);
  dy = front(:, 2) - F(2, :);
  d = mean(min(sqrt(dx .^ 2 + dy .^ 2), [], 2));
end

function hv = hypervolume(P, ref)
  % Area dominated by the rows of P and bounded by the reference point.
  P = P(all(P < ref, 2), :);
  if isempty(P)
    hv = 0;
    return;
  end
  P = nondominated(P);
  widths = diff([P(:, 1); ref(1)]);
  hv = sum(widths .* (ref(2) - P(:, 2)));
end

function C = sbx(P, lo, hi, eta, pc)
  % Simulated binary crossover of the parent pairs (columns 1-2, 3-4, ...).
  n = size(P, 2);
  half = floor(n / 2);
  A = P(:, 1:2:2 * half);
  B = P(:, 2:2:2 * half);
  u = rand(size(A));
  beta = zeros(size(u));
  low = u <= 0.5;
  beta(low) = (2 * u(low)) .^ (1 / (eta + 1));
  beta(~low) = (2 - 2 * u(~low)) .^ (-1 / (eta + 1));
  beta(rand(size(u)) < 0.5) = 1;               % each variable crossed with probability 1/2
  beta(:, rand(1, half) > pc) = 1;             % each pair crossed with probability pc
  C = P;
  C(:, 1:2:2 * half) = 0.5 * ((1 + beta) .* A + (1 - beta) .* B);
  C(:, 2:2:2 * half) = 0.5 * ((1 - beta) .* A + (1 + beta) .* B);
  C = min(max(C, lo), hi);
end

function X = polynomial_mutation(X, lo, hi, eta)
  % Polynomial mutation, each variable with probability 1 / (number of variables).
  mutate = rand(size(X)) < 1 / size(X, 1);
  u = rand(size(X));
  delta = zeros(size(X));
  low = u < 0.5;
  delta(low) = (2 * u(low)) .^ (1 / (eta + 1)) - 1;
  delta(~low) = 1 - (2 * (1 - u(~low))) .^ (1 / (eta + 1));
  X = X + mutate .* delta .* (hi - lo);
  X = min(max(X, lo), hi);
end

function plot_front(front, F, finalIgd, png_file)
  % The final set against the true front, written as a PNG without a display.
  % gnuplot draws without a display; Octave's warning that it prefers qt is moot,
  % and so is the one about Ghostscript, which gnuplot's PNG terminal does not use.
  if ~any(strcmp(available_graphics_toolkits(), 'gnuplot'))
    error('constrained_moea_demo: the gnuplot graphics toolkit is not available');
  end
  warning('off', 'Octave:gnuplot-graphics', 'local');
  warning('off', 'print:nogs', 'local');
  graphics_toolkit('gnuplot');
  h = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 8 6.4]);
  hold on;
  % The true front in pieces: break the line where it jumps.
  gaps = [false; sqrt(sum(diff(front) .^ 2, 2)) > 0.02];
  piece = cumsum(gaps);
  for p = 0:max(piece)
    seg = front(piece == p, :);
    truth = plot(seg(:, 1), seg(:, 2), '-', 'color', [0.2 0.4 0.9], 'linewidth', 3);
  end
  found = plot(F(1, :), F(2, :), 'o', 'color', [0.85 0.1 0.1], 'markersize', 4, 'linewidth', 1.5);
  hold off;
  axis([0 1.1 0 1.1]);
  grid on;
  xlabel('f_1 = x_1');
  ylabel('f_2 = x_2');
  title(sprintf('TNK: %d final feasible non-dominated solutions, IGD %.4f', ...
                size(F, 2), finalIgd));
  legend([truth, found], {'true Pareto front', 'final set (Velkor survival, Quastel filter)'}, ...
         'location', 'northeast');
  % gnuplot's own cairo PNG terminal: no Ghostscript needed.
  print(h, png_file, '-dpngcairo', '-r100');
  close(h);
end

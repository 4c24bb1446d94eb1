% SPDX-License-Identifier: BSD-3-Clause
% octave_per_call(folder, names): for each name, the population of
% folder/<name>.txt (one row per solution, as the Python and R benchmarks write
% it), prints "<name> <seconds>", the seconds per call of Velkor(F, X, V, N) with
% X of no rows, V zeros and N = floor(n / 2): the best of five rounds of repeated
% calls in this process, each round about 0.2 s. The Python and R benchmarks call
% it to time the MEX module beside their own calls.
function octave_per_call(folder, names)
  for i = 1:numel(names)
    F = load(fullfile(folder, [names{i} '.txt'])).'; n = columns(F); X = zeros(0, n); V = zeros(1, n);
    N = floor(n / 2);
    t = tic; [a, b, c] = Velkor(F, X, V, N); once = toc(t);
    calls = max(1, min(100000, round(0.2 / max(once, 1e-7))));
    best = inf;
    for r = 1:5
      t = tic;
      for k = 1:calls
        [a, b, c] = Velkor(F, X, V, N);
      end
      best = min(best, toc(t) / calls);
    end
    printf('%s %.9g\n', names{i}, best);
  end
end

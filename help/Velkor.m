% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function varargout = Velkor(varargin)
%VELKOR  Survivor selection for constrained multi-objective optimisation.
%
%   [F2, X2, V2] = Velkor(F, X, V, N) keeps N of the n solutions given:
%   feasible solutions first, then by non-dominated front, and the front that
%   straddles the cut thinned by density.
%
%   Inputs (real double arrays; one column per solution):
%     F  FDim x n  objective values; smaller is better in every objective.
%     X  XDim x n  decision values, carried along with their solution and never
%                  looked at. XDim may differ from FDim and may be 0.
%     V  constraint violation, one value per solution: any shape with at least
%        n elements, of which the first n (in storage order) are used.
%        A solution is feasible when V < 1e-5 (strictly: V = 1e-5 is not);
%        negative V and -Inf are feasible, NaN and +Inf are not.
%     N  number of survivors wanted: its first element, truncated toward zero.
%
%   Outputs (real double; S = min(fix(N), n) columns):
%     F2  FDim x S,  X2  XDim x S,  V2  1 x S (always a row).
%   Column i of F2, X2 and V2 is one and the same solution; every value is
%   copied unchanged, bit for bit.
%
%   Which solutions survive, and in which order:
%   1. All n solutions are ordered by V, smallest first; a NaN V goes after
%      every number. The ordering is an exchange sort and not stable:
%      solutions with equal V need not keep their input order.
%   2. If at most S solutions are feasible, the result is the first S
%      solutions of that order: every feasible solution, then the least
%      infeasible ones.
%   3. Otherwise only the feasible solutions compete. They are sorted into
%      non-dominated fronts, best front first. Solution a dominates b when, in
%      every objective, a <= b + 1e-5, and in at least one, a < b. Where this
%      tolerance lets solutions dominate one another in a cycle, those with
%      the fewest dominators left are ranked first. Fronts that fit are kept
%      whole. The front that straddles the cut is thinned one solution at a
%      time. Each time, its densest member goes: the one with the largest sum
%      of inverse Euclidean distances, in objective space, to the other members
%      still in the front (each inverse distance capped at 1e10). On a tie,
%      the member at the earliest position goes. When the front reaches
%      exactly one place past the cut, or exactly one of its places remains,
%      density plays no part: the members are kept in the order the front
%      sorting left them, and those past the cut are dropped. Every order is
%      stated exactly in "The rules in full" of doc/reference.md.
%   A feasible solution with a NaN objective (a failed evaluation) ranks
%   behind every feasible solution without one: in case 2 it comes after them
%   (before the infeasible ones), in case 3 it forms one front of its own
%   after the last, in the order of step 1, cut by position. Infeasible
%   solutions keep the V order whatever their objectives. Such a call warns
%   once with the identifier Velkor:nanObjective and the count; failed
%   evaluations are best stored as Inf, or given a violation. A solution
%   whose V is NaN (a violation that could not be evaluated) is infeasible
%   and comes after every other solution (step 1); such a call warns once
%   with the identifier Velkor:nanViolation and the count. F without rows
%   for n > 0 solutions (unevaluated objectives) warns Velkor:noObjectives:
%   no solution is then better than another, so which of the feasible ones
%   survive is left to the order of the rules alone (every member of the one
%   front is as dense as another).
%   The columns come out in the order these steps leave the solutions (by V
%   in case 2; front by front in case 3), not in input order.
%
%   Solutions are columns. Data with one row per solution (n x FDim
%   objectives, n x 1 violations, as most toolboxes keep it) goes in
%   transposed: Velkor(F.', X.', V.', N). Where F has more rows than columns, a
%   call whose V has as many elements as F has rows most likely has its
%   solutions in rows: it runs as given, but first warns with the identifier
%   Velkor:transposedInput. The same warning comes before the error
%   Velkor:columnMismatch when V has as many elements as F has rows or X as
%   many rows as F. Every column error is told first, with the identifier
%   Velkor:columnSizes, the sizes of F and X and the X that would fit
%   (zeros(0, n) for no decision values; X = [] is 0 x 0).
%
%   V is read as a list: its first n elements. A row or a column of n values
%   is what V should be. A V with more than one row and more than one column,
%   such as the matrix G of constraint values, or with more than n elements,
%   runs as given but warns with the identifier Velkor:vShape and the fix for
%   its shape: for constraints g(x) <= 0 with one column per solution in G
%   (k x n), V = sum(max(G, 0), 1); with one row per solution (n x k),
%   V = sum(max(G, 0), 2).'.
%   warning('off', id) silences any of these warnings.
%
%   Survivor indices: [~, idx, ~] = Velkor(F, 1:n, V, N) returns in idx the
%   column numbers of the survivors (or append 1:n as an extra row of X).
%
%   Tolerance: the 1e-5 is absolute, in the units of F and V, not relative.
%   A solution may be up to 1e-5 worse in an objective and still dominate, so
%   objectives whose differences matter at that size must be scaled first:
%   pass F * 1e6 for objectives of order 1e-6 (scale V likewise).
%
%   Errors (identifier, message, cause):
%     Velkor:nrhs            "Four input required."
%                            unless there are exactly four inputs
%     Velkor:nlhs            "Three output arguments"
%                            unless there are exactly three outputs
%     Velkor:columnMismatch  "Input F and X must have the same number."
%                            X has not n columns
%     Velkor:notMatrix       "Input F must be a 2-D matrix."
%                            (likewise X) more than two dimensions; V and N
%                            may have any shape
%     Velkor:notRealDouble   "Input F must be a real double array."
%                            (likewise X, V and N) for single, integer,
%                            logical, char, cell, struct, complex or sparse
%     Velkor:tooLarge        "Input F is too large for 32-bit sizes."
%                            (likewise X) 2^31 or more rows or columns, or
%                            more than 2^31 elements
%     Velkor:shortV          "Input V must have at least one value per column of F."
%     Velkor:badN            "Input N must be a finite number with 0 <= fix(N) < 2^31."
%                            N empty, NaN or infinite, N <= -1, or N >= 2^31
%     Velkor:outOfMemory     "Out of memory: <n> solutions need about <size>
%                            of working storage." (nothing is left allocated)
%     (host's own)           an output the host cannot make: Octave:bad-alloc
%                            in Octave, MATLAB's own out-of-memory error
%   Octave puts "Velkor: " in front of each message. Catch one kind of error
%   by its identifier: try ... catch e, if strcmp(e.identifier, 'Velkor:badN') ...
%
%   Environment variables, read at each call:
%     VELKOR_NUM_THREADS  number of threads: a positive integer; 1 runs
%                         single-threaded. Unset (or not a positive integer):
%                         the CPUs this process may run on, and one thread for
%                         small calls. Set it to 1 where many calls already run
%                         side by side (parfor workers, parallel jobs).
%     VELKOR_SIMD         instruction set: unset or "auto" uses the best the
%                         CPU has (AVX-512, AVX or SSE2; NEON on arm64),
%                         "baseline" the baseline code, "avx", "avx512" or
%                         "neon" that set where the CPU has it; any other
%                         value counts as "auto". Results are the same bits
%                         either way, and for every thread count.
%     VELKOR_MEMORY_MB    working-storage budget in megabytes (a decimal
%                         integer; 0 recomputes always): the ranking keeps its
%                         n^2/8 bytes of dominance bits only when they fit, and
%                         otherwise recomputes them, with the same result.
%                         Unset (or not such an integer): a quarter of the
%                         physical memory, at most what ulimit -v leaves.
%
%   Example: ten solutions with two objectives; X numbers them 10 to 19.
%     F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
%     X = 10:19;
%     V = [0 0.7 3 0 0 0 0 0 0.000006 0];
%     [F2, X2, V2] = Velkor(F, X, V, 5);
%     X2   % -> [16 18 19 10 17]
%     V2   % -> [0 0.000006 0 0 0]
%     [~, idx, ~] = Velkor(F, 1:10, V, 5);   % survivor indices
%     idx  % -> [7 9 10 1 8]
%
%   See also Quastel.

% This file holds the help text only. The compiled module of the same name
% (Velkor.mex for Octave, Velkor.mexa64 for MATLAB) takes precedence when it is
% in the same folder or ahead on the path; this body runs only when it is not.
% Octave loads no MATLAB module: beside one (a ready-made archive), it is told
% where its own modules come from.
here = fileparts(mfilename('fullpath'));
matlab = strcat('Velkor.', {'mexa64', 'mexw64', 'mexmaci64', 'mexmaca64'});
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ...
   any(cellfun(@(f) exist(fullfile(here, f), 'file') ~= 0, matlab))
  error('Velkor:matlabModule', ['Velkor: this folder holds modules for MATLAB; in Octave ' ...
        'install the package (pkg install velkor-1.0.0.tar.gz)']);
end
error('Velkor:missingModule', ...
      ['Velkor: the compiled module (Velkor.mex for Octave, Velkor.mexa64 for MATLAB) ' ...
       'is not on the path ahead of this help file; build it with build_mex ' ...
       'or CMake and add its folder to the path']);
end

% Examples and tests in Octave's form: "demo Velkor" runs the demos, "test
% Velkor" the tests. They repeat cases that the project's test suite checks.

%!demo
%! % Ten solutions with two objectives; X numbers them 10 to 19.
%! F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
%! X = 10:19;
%! V = [0 0.7 3 0 0 0 0 0 0.000006 0];    % constraint violation, 0 = feasible
%! [F2, X2, V2] = Velkor(F, X, V, 5)       % keep five: X2 = [16 18 19 10 17]
%! [~, idx, ~] = Velkor(F, 1:10, V, 5)     % survivor indices: [7 9 10 1 8]
%! [~, idx, ~] = Quastel(F, 1:10, V)       % feasible non-dominated: [7 9]

%!demo
%! % A small evolutionary algorithm on the CONSTR problem (Deb): minimise
%! % f1 = x1 and f2 = (1 + x2) / x1 subject to 9 x1 + x2 >= 6 and
%! % 9 x1 - x2 >= 1. Velkor keeps 40 of parents and children each
%! % generation, best first; Quastel gives the final feasible
%! % non-dominated set.
%! problem = @(P) deal([P(1, :); (1 + P(2, :)) ./ P(1, :)], ...
%!                     sum(max([6 - P(2, :) - 9 * P(1, :); 1 + P(2, :) - 9 * P(1, :)], 0), 1));
%! lo = [0.1; 0];
%! hi = [1; 5];
%! rand('state', 1);
%! randn('state', 1);
%! P = lo + (hi - lo) .* rand(2, 40);
%! [F, V] = problem(P);
%! for generation = 1:40
%!   parents = P(:, min(randi(40, 1, 40), randi(40, 1, 40)));   % tournaments on rank
%!   C = min(max(parents + 0.05 * (hi - lo) .* randn(2, 40), lo), hi);
%!   [FC, VC] = problem(C);
%!   [F, P, V] = Velkor([F, FC], [P, C], [V, VC], 40);
%! end
%! [front, ~, ~] = Quastel(F, P, V);
%! printf('after 40 generations: %d of 40 survivors feasible and non-dominated\n', ...
%!        columns(front));
%! % Plot where a graphics toolkit can draw (in octave-cli: where gnuplot is).
%! if ~strcmp(graphics_toolkit(), 'gnuplot') || ~isempty(file_in_path(getenv('PATH'), 'gnuplot'))
%!   plot(F(1, :), F(2, :), 'o', front(1, :), front(2, :), '*');
%!   xlabel('f_1'); ylabel('f_2');
%!   legend('survivors', 'feasible non-dominated');
%!   title('CONSTR after 40 generations');
%! end

%!shared F, X, V
%! F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24];
%! X = 10:19;
%! V = [0 0.7 3 0 0 0 0 0 0.000006 0];

%!test  # the worked example: five survivors, each column one solution
%! [F2, X2, V2] = Velkor(F, X, V, 5);
%! assert(X2, [16 18 19 10 17]);
%! assert(F2, [13 1 2 17 8; 3 12 24 4 16]);
%! assert(V2, [0 0.000006 0 0 0]);

%!test  # every survivor count; N truncated toward zero and capped at n
%! survivors = {zeros(1, 0), 16, [16 18], [16 18 15], [16 18 19 10], ...
%!              [16 18 19 10 17], [16 18 15 10 17 19], [16 18 15 10 17 19 14], ...
%!              [10 13 14 15 16 17 19 18], [10 13 14 15 16 17 19 18 11], ...
%!              [10 13 14 15 16 17 19 18 11 12]};
%! Ns = [0:12, 2.9, 0.7, -0.7, 7.999, 2^31 - 1];
%! for N = Ns
%!   [F2, X2, V2] = Velkor(F, X, V, N);
%!   assert(X2, survivors{min(fix(N), 10) + 1});
%!   assert(F2, F(:, X2 - 9));
%!   assert(V2, V(X2 - 9));
%! end

%!test  # the feasibility order: ascending V, NaN last, equal V not kept in order
%! saved = warning('off', 'Velkor:nanViolation');
%! [~, X2, V2] = Velkor([1 2 3 4 5], 1:5, [2 NaN 0 1e-5 -1], 5);
%! warning(saved);
%! assert(X2, [5 3 4 1 2]);
%! assert(V2, [-1 0 1e-5 2 NaN]);
%! [~, X2, ~] = Velkor([1 2 3 4], 1:4, [3 1 1 0], 4);
%! assert(X2, [4 3 2 1]);

%!test  # thinning: the densest go, ties to the earliest; the two cuts by position
%! F4 = [0 3 6 9; 12 8 4 0];
%! [~, X2, ~] = Velkor(F4, 1:4, zeros(1, 4), 2);
%! assert(X2, [1 4]);
%! [~, X2, ~] = Velkor(F4, 1:4, zeros(1, 4), 3);   % one past the cut
%! assert(X2, [1 2 3]);
%! [~, X2, ~] = Velkor(F4, 1:4, zeros(1, 4), 1);   % one place of the front left
%! assert(X2, 1);
%! [~, X2, ~] = Velkor([0 3 3 9 12; 16 12 12 4 0], 1:5, zeros(1, 5), 3);
%! assert(X2, [1 5 4]);

%!test  # a tolerance cycle is one front
%! [~, X2, ~] = Velkor([1e-6 2e-6 0 5; 1e-6 -1e-6 0 5], 1:4, zeros(1, 4), 3);
%! assert(X2, [1 2 3]);

%!test  # V and N of any shape; empty populations
%! [~, X2, ~] = Velkor(F, X, reshape(V, 1, 5, 2), cat(3, 5, 7));
%! assert(X2, [16 18 19 10 17]);
%! [~, X2, ~] = Velkor(F, X, V.', 5);
%! assert(X2, [16 18 19 10 17]);
%! [F2, X2, V2] = Velkor(zeros(2, 0), zeros(3, 0), [], 4);
%! assert(size(F2), [2 0]);
%! assert(size(X2), [3 0]);
%! assert(size(V2), [1 0]);

%!function expect_error(id, message, nout, varargin)
%!  out = cell(1, nout);
%!  try
%!    [out{:}] = Velkor(varargin{:});
%!  catch err
%!    assert(err.identifier, id);
%!    assert(err.message, ['Velkor: ' message]);
%!    return;
%!  end
%!  error('Velkor returned; expected the error %s', id);
%!endfunction

%!test  # each rejected input: identifier and message
%! cases = {
%!   'Velkor:nrhs',           'Four input required.',           3, {F, X, V}
%!   'Velkor:nlhs',           'Three output arguments',         1, {F, X, V, 5}
%!   'Velkor:columnMismatch', 'Input F and X must have the same number.', 3, {F, X(1:9), V, 5}
%!   'Velkor:notMatrix',      'Input F must be a 2-D matrix.',  3, {cat(3, F, F), [X X], [V V], 5}
%!   'Velkor:notMatrix',      'Input X must be a 2-D matrix.',  3, {F, reshape(X, 1, 5, 2), V, 5}
%!   'Velkor:notRealDouble',  'Input F must be a real double array.', 3, {single(F), X, V, 5}
%!   'Velkor:notRealDouble',  'Input X must be a real double array.', 3, {F, int8(X), V, 5}
%!   'Velkor:notRealDouble',  'Input V must be a real double array.', 3, {F, X, V > 0, 5}
%!   'Velkor:notRealDouble',  'Input N must be a real double array.', 3, {F, X, V, '5'}
%!   'Velkor:tooLarge',       'Input F is too large for 32-bit sizes.', 3, {zeros(2^31, 0), zeros(1, 0), [], 0}
%!   'Velkor:tooLarge',       'Input X is too large for 32-bit sizes.', 3, {zeros(1, 0), zeros(2^31, 0), [], 0}
%!   'Velkor:shortV',         'Input V must have at least one value per column of F.', 3, {F, X, V(1:9), 5}
%!   'Velkor:badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.', 3, {F, X, V, -1}
%!   'Velkor:badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.', 3, {F, X, V, NaN}
%!   'Velkor:badN',           'Input N must be a finite number with 0 <= fix(N) < 2^31.', 3, {F, X, V, []}
%! };
%! for k = 1:rows(cases)
%!   expect_error(cases{k, 1:3}, cases{k, 4}{:});
%! end

%!error <Four input required> Velkor(1)

%!warning id=Velkor:transposedInput
%! % One row per solution, given untransposed: read as two solutions. Only
%! % this warning is looked at here, so the one on V's shape is off.
%! saved = warning('off', 'Velkor:vShape');
%! [F2, X2, V2] = Velkor(F.', [X; X].', V.', 5);
%! warning(saved);

%!test  # the warning changes nothing else, and its identifier silences it
%! saved = warning('off', 'Velkor:transposedInput');
%! saved(2) = warning('off', 'Velkor:vShape');
%! lastwarn('');
%! [F2, X2, V2] = Velkor(F.', [X; X].', V.', 5);
%! warning(saved);
%! assert(lastwarn(), '');
%! assert(F2, F.');
%! assert(X2, [X; X].');
%! assert(V2, [0 0.7]);
%! [~, X2, ~] = Velkor(F, X, V, 5);   % one solution per column: no warning
%! assert(lastwarn(), '');
%! assert(X2, [16 18 19 10 17]);

%!warning id=Velkor:vShape
%! % The constraint values, one row per constraint, passed as V.
%! [F2, X2, V2] = Velkor(F, X, [V; V], 5);

%!test  # a matrix V uses its first n elements; a row or a column of n never warns
%! saved = warning('off', 'Velkor:vShape');
%! [F2, X2, V2] = Velkor(F, X, [V; V], 5);
%! [G2, Y2, W2] = Velkor(F, X, reshape([V; V], 1, []), 5);
%! warning(saved);
%! assert({F2, X2, V2}, {G2, Y2, W2});
%! lastwarn('');
%! [F2, X2, V2] = Velkor(F, X, V, 5);
%! [F2, X2, V2] = Velkor(F, X, V.', 5);
%! assert(lastwarn(), '');

%!warning id=Velkor:vShape
%! % A V longer than n: only its first n elements are used.
%! [F2, X2, V2] = Velkor(F, X, [V, 1, 2], 5);

%!test  # the fix the warning shows, for G with one row per solution
%! G = [V; zeros(1, 10)].';
%! lastwarn('');
%! [~, X2, ~] = Velkor(F, X, sum(max(G, 0), 2).', 5);
%! assert(lastwarn(), '');
%! assert(X2, [16 18 19 10 17]);

%!test  # a failed evaluation (NaN objective) ranks behind every feasible solution
%! saved = warning('off', 'Velkor:nanObjective');
%! [~, idx, ~] = Velkor([0 1 2 NaN; 0 1 2 NaN], 1:4, zeros(1, 4), 2);
%! assert(idx, [1 2]);
%! [~, idx, ~] = Velkor([NaN 1 NaN 2 NaN], 1:5, zeros(1, 5), 4);   % cut by position
%! assert(idx, [2 4 1 3]);
%! [~, idx, ~] = Velkor([NaN 1 2], 1:3, [0 0 1], 3);   % behind the feasible only
%! assert(idx, [2 1 3]);
%! warning(saved);

%!warning id=Velkor:nanObjective
%! [F2, X2, V2] = Velkor([0 1 NaN; 0 1 0], 1:3, zeros(1, 3), 2);

%!warning id=Velkor:nanViolation
%! % The second solution's violation could not be evaluated: it comes last.
%! [F2, X2, V2] = Velkor([1 0 2; 1 0 2], 1:3, [0 NaN 0], 3);

%!warning id=Velkor:noObjectives
%! % Solutions without objectives: the feasible ones first, cut by position.
%! [F2, X2, V2] = Velkor(zeros(0, 3), 1:3, [0 1 0], 2);

%!test  # one row per solution that fails the column check warns first
%! saved = warning('query', 'Velkor:transposedInput');
%! warning('error', 'Velkor:transposedInput');   % the warning, coming first, stops the call
%! try
%!   [F2, X2, V2] = Velkor(F.', 1:10, V.', 5);
%! catch first
%! end
%! warning('off', 'Velkor:transposedInput');
%! try
%!   [F2, X2, V2] = Velkor(F.', 1:10, V.', 5);
%! catch second
%! end
%! warning(saved);
%! assert(first.identifier, 'Velkor:transposedInput');
%! assert(second.identifier, 'Velkor:columnMismatch');
%! assert(second.message, 'Velkor: Input F and X must have the same number.');

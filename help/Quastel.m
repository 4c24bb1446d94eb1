% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function varargout = Quastel(varargin)
%QUASTEL  Feasible non-dominated solutions, in input order.
%
%   [F2, X2, V2] = Quastel(F, X, V) returns the feasible solutions that
%   survive one pairwise dominance pass, in the order in which they were given.
%
%   Inputs (real double arrays; one column per solution):
%     F  FDim x n  objective values; smaller is better in every objective.
%     X  XDim x n  decision values, carried along with their solution and never
%                  looked at. XDim may differ from FDim and may be 0.
%     V  constraint violation, one value per solution: any shape with at least
%        n elements, of which the first n (in storage order) are used.
%        A solution is feasible when V <= 1e-5: V = 1e-5, negative V and -Inf
%        are feasible; NaN and +Inf are not.
%
%   Outputs (real double; S = number of survivors, 0 <= S <= n):
%     F2  FDim x S,  X2  XDim x S,  V2  1 x S (always a row).
%   Column i of F2, X2 and V2 is one and the same solution, the survivors in
%   input order; every value is copied unchanged, bit for bit.
%
%   The pass: solution a dominates b when, in every objective, a <= b + 1e-5,
%   and in at least one, a < b. Infeasible solutions take no part. Each
%   feasible solution, in input order and unless it has been removed before
%   its turn, is compared with every later solution still present, and the one
%   that dominates removes the other; when each dominates the other within the
%   tolerance, the earlier one wins. A solution removed during its own turn
%   still finishes that turn. Where the tolerance plays no part, the result is
%   exactly the feasible solutions that no feasible solution dominates.
%   Where it does, the input order decides:
%     (0, 0.000001) and (0.000001, 0): only the one given first survives;
%     (0, 0), (-1, 0.000008), (1, -0.000005) in this order: only the second
%     survives (it removes the first, which still removes the third).
%   A solution with a NaN objective (a failed evaluation) is never returned:
%   it takes no part, as an infeasible one does. Such a call, with feasible
%   ones among them, warns once with the identifier Quastel:nanObjective and
%   the count; failed evaluations are best stored as Inf, or given a
%   violation. Two solutions with identical objectives do not remove each
%   other. A solution whose V is NaN (a violation that could not be
%   evaluated) is infeasible and never returned; such a call warns once with
%   the identifier Quastel:nanViolation and the count. F without rows for
%   n > 0 solutions (unevaluated objectives) warns Quastel:noObjectives: no
%   solution then removes another, and every feasible one is returned.
%
%   Solutions are columns. Data with one row per solution (n x FDim
%   objectives, n x 1 violations, as most toolboxes keep it) goes in
%   transposed: Quastel(F.', X.', V.'). Where F has more rows than columns, a
%   call whose V has as many elements as F has rows most likely has its
%   solutions in rows: it runs as given, but first warns with the identifier
%   Quastel:transposedInput. The same warning comes before the error
%   Quastel:columnMismatch when V has as many elements as F has rows or X as
%   many rows as F. Every column error is told first, with the identifier
%   Quastel:columnSizes, the sizes of F and X and the X that would fit
%   (zeros(0, n) for no decision values; X = [] is 0 x 0).
%
%   V is read as a list: its first n elements. A row or a column of n values
%   is what V should be. A V with more than one row and more than one column,
%   such as the matrix G of constraint values, or with more than n elements,
%   runs as given but warns with the identifier Quastel:vShape and the fix for
%   its shape: for constraints g(x) <= 0 with one column per solution in G
%   (k x n), V = sum(max(G, 0), 1); with one row per solution (n x k),
%   V = sum(max(G, 0), 2).'.
%   warning('off', id) silences any of these warnings.
%
%   Survivor indices: [~, idx, ~] = Quastel(F, 1:n, V) returns in idx the
%   column numbers of the survivors (or append 1:n as an extra row of X).
%
%   Tolerance: the 1e-5 is absolute, in the units of F and V, not relative.
%   A solution may be up to 1e-5 worse in an objective and still dominate, so
%   objectives whose differences matter at that size must be scaled first:
%   pass F * 1e6 for objectives of order 1e-6 (scale V likewise).
%
%   Errors (identifier, message, cause):
%     Quastel:nrhs            "Three input required."
%                             unless there are exactly three inputs
%     Quastel:nlhs            "Three output arguments"
%                             unless there are exactly three outputs
%     Quastel:columnMismatch  "Input F and X must have the same number."
%                             X has not n columns
%     Quastel:notMatrix       "Input F must be a 2-D matrix."
%                             (likewise X) more than two dimensions; V may
%                             have any shape
%     Quastel:notRealDouble   "Input F must be a real double array."
%                             (likewise X and V) for single, integer,
%                             logical, char, cell, struct, complex or sparse
%     Quastel:tooLarge        "Input F is too large for 32-bit sizes."
%                             (likewise X) 2^31 or more rows or columns, or
%                             more than 2^31 elements
%     Quastel:shortV          "Input V must have at least one value per column of F."
%     Quastel:outOfMemory     "Out of memory: <n> solutions need about <size>
%                             of working storage." (nothing is left allocated)
%     (host's own)            an output the host cannot make: Octave:bad-alloc
%                             in Octave, MATLAB's own out-of-memory error
%   Octave puts "Quastel: " in front of each message. Catch one kind of error
%   by its identifier: try ... catch e, if strcmp(e.identifier, 'Quastel:shortV') ...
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
%
%   Example: solution 3 is infeasible (V > 1e-5) and solution 5 is
%   infeasible (NaN); solution 1 is dominated by solution 6.
%     F = [2 1 1 3 2 1.5; 2 3 1 1 3 1.5];
%     X = 1:6;
%     V = [0 0 2 1e-5 NaN 0];
%     [F2, X2, V2] = Quastel(F, X, V);
%     F2   % -> [1 3 1.5; 3 1 1.5]
%     X2   % -> [2 4 6]
%     V2   % -> [0 1e-5 0]
%
%   See also Velkor.

% This file holds the help text only. The compiled module of the same name
% (Quastel.mex for Octave, Quastel.mexa64 for MATLAB) takes precedence when it is
% in the same folder or ahead on the path; this body runs only when it is not.
% Octave loads no MATLAB module: beside one (a ready-made archive), it is told
% where its own modules come from.
here = fileparts(mfilename('fullpath'));
matlab = strcat('Quastel.', {'mexa64', 'mexw64', 'mexmaci64', 'mexmaca64'});
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ...
   any(cellfun(@(f) exist(fullfile(here, f), 'file') ~= 0, matlab))
  error('Quastel:matlabModule', ['Quastel: this folder holds modules for MATLAB; in Octave ' ...
        'install the package (pkg install velkor-1.0.0.tar.gz)']);
end
error('Quastel:missingModule', ...
      ['Quastel: the compiled module (Quastel.mex for Octave, Quastel.mexa64 for MATLAB) ' ...
       'is not on the path ahead of this help file; build it with build_mex ' ...
       'or CMake and add its folder to the path']);
end

% Examples and tests in Octave's form: "demo Quastel" runs the demo, "test
% Quastel" the tests. They repeat cases that the project's test suite checks.

%!demo
%! % Solution 3 (V = 2) and solution 5 (V = NaN) are infeasible; solution 1
%! % is dominated by solution 6.
%! F = [2 1 1 3 2 1.5; 2 3 1 1 3 1.5];
%! V = [0 0 2 1e-5 NaN 0];
%! [F2, X2, V2] = Quastel(F, 1:6, V)    % X2 = [2 4 6]: the survivors' indices

%!shared F, X, V
%! F = [2 1 1 3 2 1.5; 2 3 1 1 3 1.5];
%! X = 101:106;
%! V = [0 0 2 1e-5 NaN 0];

%!test  # the worked example: the survivors in input order
%! [F2, X2, V2] = Quastel(F, X, V);
%! assert(F2, [1 3 1.5; 3 1 1.5]);
%! assert(X2, [102 104 106]);
%! assert(V2, [0 1e-5 0]);

%!test  # a solution removed by a later one still removes those after it
%! [F2, X2, V2] = Quastel([0 -1 1; 0 0.000008 -0.000005], 1:3, [0 0 0]);
%! assert(F2, [-1; 0.000008]);
%! assert(X2, 2);
%! assert(V2, 0);

%!test  # of two solutions that dominate each other within the tolerance, the first stays
%! [~, X2, ~] = Quastel([0 0.000001; 0.000001 0], [1 2], [0 0]);
%! assert(X2, 1);
%! [~, X2, ~] = Quastel([0.000001 0; 0 0.000001], [1 2], [0 0]);
%! assert(X2, 1);

%!test  # feasible means V <= 1e-5; NaN is infeasible
%! Vs = [1e-5, NaN, 1e-5 + eps(1e-5), -Inf, Inf];
%! [F2, X2, V2] = Quastel([0 1 2 3 4; 4 3 2 1 0], 1:5, Vs);
%! assert(F2, [0 3; 4 1]);
%! assert(X2, [1 4]);
%! assert(V2, [1e-5 -Inf]);

%!test  # an infeasible solution removes nothing; identical ones both stay
%! [~, X2, ~] = Quastel([0 1; 0 1], [1 2], [1 0]);
%! assert(X2, 2);
%! [~, X2, ~] = Quastel([1 1; 2 2], [1 2], [0 0]);
%! assert(X2, [1 2]);

%!test  # scaling: the tolerance is absolute
%! [~, X2, ~] = Quastel([1 2 3; 3 2 1] * 1e-6, 1:3, [0 0 0]);
%! assert(X2, 1);
%! [~, X2, ~] = Quastel([1 2 3; 3 2 1], 1:3, [0 0 0]);
%! assert(X2, [1 2 3]);

%!test  # V of any shape; empty populations
%! [~, X2, ~] = Quastel(F, X, reshape(V, 1, 1, 6));
%! assert(X2, [102 104 106]);
%! [~, X2, V2] = Quastel(F, X, V.');
%! assert(X2, [102 104 106]);
%! assert(V2, [0 1e-5 0]);
%! [F2, X2, V2] = Quastel(zeros(2, 0), zeros(3, 0), []);
%! assert(size(F2), [2 0]);
%! assert(size(X2), [3 0]);
%! assert(size(V2), [1 0]);

%!function expect_error(id, message, nout, varargin)
%!  out = cell(1, nout);
%!  try
%!    [out{:}] = Quastel(varargin{:});
%!  catch err
%!    assert(err.identifier, id);
%!    assert(err.message, ['Quastel: ' message]);
%!    return;
%!  end
%!  error('Quastel returned; expected the error %s', id);
%!endfunction

%!test  # each rejected input: identifier and message
%! cases = {
%!   'Quastel:nrhs',           'Three input required.',          3, {F, X}
%!   'Quastel:nlhs',           'Three output arguments',         2, {F, X, V}
%!   'Quastel:columnMismatch', 'Input F and X must have the same number.', 3, {F, X(1:5), V}
%!   'Quastel:notMatrix',      'Input F must be a 2-D matrix.',  3, {cat(3, F, F), [X X], [V V]}
%!   'Quastel:notMatrix',      'Input X must be a 2-D matrix.',  3, {F, reshape(X, 1, 3, 2), V}
%!   'Quastel:notRealDouble',  'Input F must be a real double array.', 3, {F + 1i, X, V}
%!   'Quastel:notRealDouble',  'Input X must be a real double array.', 3, {F, sparse(X), V}
%!   'Quastel:notRealDouble',  'Input V must be a real double array.', 3, {F, X, {V}}
%!   'Quastel:tooLarge',       'Input F is too large for 32-bit sizes.', 3, {zeros(2^31, 0), zeros(1, 0), []}
%!   'Quastel:tooLarge',       'Input X is too large for 32-bit sizes.', 3, {zeros(1, 0), zeros(2^31, 0), []}
%!   'Quastel:shortV',         'Input V must have at least one value per column of F.', 3, {F, X, []}
%! };
%! for k = 1:rows(cases)
%!   expect_error(cases{k, 1:3}, cases{k, 4}{:});
%! end

%!error <Three input required> Quastel(1)

%!warning id=Quastel:transposedInput
%! % One row per solution, given untransposed: read as two solutions. Only
%! % this warning is looked at here, so the one on V's shape is off.
%! saved = warning('off', 'Quastel:vShape');
%! [F2, X2, V2] = Quastel(F.', [X; X].', V.');
%! warning(saved);

%!test  # the warning changes nothing else, and its identifier silences it
%! saved = warning('off', 'Quastel:transposedInput');
%! saved(2) = warning('off', 'Quastel:vShape');
%! saved(3) = warning('off', 'Quastel:nanViolation');   % solution 5's V
%! lastwarn('');
%! [F2, X2, V2] = Quastel(F.', [X; X].', V.');
%! assert(lastwarn(), '');
%! [~, want, ~] = Quastel(F.', [X; X].', V(1:2));
%! assert(X2, want);
%! [~, X2, ~] = Quastel(F, X, V.');   % with one solution per column: no warning
%! warning(saved);
%! assert(lastwarn(), '');
%! assert(X2, [102 104 106]);

%!warning id=Quastel:vShape
%! % The constraint values, one row per constraint, passed as V.
%! [F2, X2, V2] = Quastel(F, X, [V; V]);

%!test  # a matrix V uses its first n elements; a row or a column of n never warns
%! saved = warning('off', 'Quastel:vShape');
%! saved(2) = warning('off', 'Quastel:nanViolation');   % solution 5's V
%! [F2, X2, V2] = Quastel(F, X, [V; V]);
%! [G2, Y2, W2] = Quastel(F, X, reshape([V; V], 1, []));
%! assert({F2, X2, V2}, {G2, Y2, W2});
%! lastwarn('');
%! [F2, X2, V2] = Quastel(F, X, V);
%! [F2, X2, V2] = Quastel(F, X, V.');
%! warning(saved);
%! assert(lastwarn(), '');

%!warning id=Quastel:vShape
%! % A V longer than n: only its first n elements are used.
%! [F2, X2, V2] = Quastel(F, X, [0 0 2 1e-5 1 0, 1, 2]);

%!warning id=Quastel:nanViolation
%! % Solution 5's violation could not be evaluated: it is never returned.
%! [F2, X2, V2] = Quastel(F, X, V);

%!warning id=Quastel:noObjectives
%! % Solutions without objectives: every feasible one is returned.
%! [F2, X2, V2] = Quastel(zeros(0, 3), 1:3, [0 1 0]);

%!test  # a failed evaluation (NaN objective) is never returned
%! saved = warning('off', 'Quastel:nanObjective');
%! [~, idx, ~] = Quastel([0 1 2 NaN; 0 1 2 NaN], 1:4, zeros(1, 4));
%! assert(idx, 1);
%! [~, idx, ~] = Quastel([NaN 3; 0 3], 1:2, [0 0]);
%! assert(idx, 2);
%! warning(saved);

%!warning id=Quastel:nanObjective
%! [F2, X2, V2] = Quastel([0 NaN; 0 0], 1:2, [0 0]);

%!test  # one row per solution that fails the column check warns first
%! saved = warning('query', 'Quastel:transposedInput');
%! warning('error', 'Quastel:transposedInput');   % the warning, coming first, stops the call
%! try
%!   [F2, X2, V2] = Quastel(F.', 1:6, V.');
%! catch first
%! end
%! warning('off', 'Quastel:transposedInput');
%! try
%!   [F2, X2, V2] = Quastel(F.', 1:6, V.');
%! catch second
%! end
%! warning(saved);
%! assert(first.identifier, 'Quastel:transposedInput');
%! assert(second.identifier, 'Quastel:columnMismatch');
%! assert(second.message, 'Quastel: Input F and X must have the same number.');

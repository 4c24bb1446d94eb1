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
%   A solution with a NaN objective neither removes nor is removed, and two
%   solutions with identical objectives do not remove each other.
%
%   Solutions are columns. Data with one row per solution (n x FDim
%   objectives, n x 1 violations, as most toolboxes keep it) goes in
%   transposed: Quastel(F.', X.', V.'). A call whose V has as many elements
%   as F has rows, with F having more rows than columns, most likely has its
%   solutions in rows: it runs as given, but first warns with the identifier
%   Quastel:transposedInput. warning('off', 'Quastel:transposedInput')
%   silences it.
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
%                         CPU has, "baseline" the baseline code; any other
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

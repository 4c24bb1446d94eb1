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
%      still in the front (a distance below 1e-10 counts 1e10). On a tie, the
%      member that stands first goes. When the front reaches exactly one place
%      past the cut, or exactly one of its places remains, density plays no
%      part: the members are kept in the order the front sorting left them,
%      and those past the cut are dropped.
%   The columns come out in the order these steps leave the solutions (by V
%   in case 2; front by front in case 3), not in input order.
%
%   Solutions are columns. Data with one row per solution (n x FDim
%   objectives, n x 1 violations, as most toolboxes keep it) goes in
%   transposed: Velkor(F.', X.', V.', N). A call whose V has as many elements
%   as F has rows, with F having more rows than columns, most likely has its
%   solutions in rows: it runs as given, but first warns with the identifier
%   Velkor:transposedInput. warning('off', 'Velkor:transposedInput') silences it.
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
%                         CPU has, "baseline" the baseline code; any other
%                         value counts as "auto". Results are the same bits
%                         either way, and for every thread count.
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

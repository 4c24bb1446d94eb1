% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function r = dominance_plain(a, b)
% DOMINANCE_PLAIN  The dominance test of Velkor and Quastel, in plain code.
%
%   r = dominance_plain(a, b) compares two objective vectors of the same
%   length (smaller is better) and returns 1 when a dominates b, -1 when b
%   dominates a, and 0 when neither does. a is no worse than b in an objective
%   when a <= b + 1e-5, and better when a < b; a dominates b when it is no
%   worse in every objective and better in at least one. When both directions
%   hold (each within the tolerance of the other, each better in one
%   objective), a wins: callers pass the earlier solution as a.
%
%   Every comparison is false when a NaN takes part, so a NaN objective on
%   either side gives 0; with no objectives the result is 0.
%   Cost: one pass over the objectives. Raises nothing.
%
%   See "The rules in full" in doc/reference.md; velkor_plain and
%   quastel_plain use this test.

  na = 0;   % objectives in which a is no worse than b
  sa = 0;   % objectives in which a is better than b
  nb = 0;
  sb = 0;
  d = numel(a);
  for t = 1:d
    % b(t) + 1e-5 is rounded to a double before the comparison.
    if a(t) <= b(t) + 1e-5
      na = na + 1;
    end
    if a(t) < b(t)
      sa = sa + 1;
    end
    if b(t) <= a(t) + 1e-5
      nb = nb + 1;
    end
    if b(t) < a(t)
      sb = sb + 1;
    end
  end
  if sa >= 1 && na == d
    r = 1;
  elseif sb >= 1 && nb == d
    r = -1;
  else
    r = 0;
  end
end

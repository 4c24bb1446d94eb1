% Copyright (c) The Velkor authors.
% SPDX-License-Identifier: BSD-3-Clause

function [F2, X2, V2, how] = velkor_plain(F, X, V, N)
% VELKOR_PLAIN  Velkor's survivor selection in plain code, rule by rule.
%
%   [F2, X2, V2] = velkor_plain(F, X, V, N) returns what Velkor(F, X, V, N)
%   returns, bit for bit: the same survivors in the same order, every value
%   copied unchanged. The inputs must be valid for Velkor: F FDim x n and X
%   XDim x n real double matrices, V with at least n elements (the first n in
%   storage order count), N finite with 0 <= fix(N) < 2^31 (its first element
%   counts). Nothing is checked here.
%
%   [F2, X2, V2, how] = velkor_plain(...) also says which rule decided the
%   last places:
%     'order'     at most S solutions are feasible: the first S of the
%                 feasibility order
%     'fronts'    the cut falls at the end of a front
%     'position'  the front at the cut is cut by position (it reaches exactly
%                 one place past the cut, or exactly one of its places remains)
%     'density'   the front at the cut is thinned by density
%     'failed'    every front fits, and the places left go to the failed
%                 evaluations (a NaN objective) by position
%
%   This is "The rules in full" of doc/reference.md written as loops, one
%   floating-point operation at a time in the stated order. It is there to
%   check the rules or to port them, not to run inside an algorithm: it takes
%   time of order n^2 (and the thinning n^2 per removal) in interpreted code.
%   Cost: O(n^2 FDim) plus O(c^2) per removal for a front of c members.
%   Raises nothing for valid inputs.
%
%   See also quastel_plain, dominance_plain, Velkor.

  n = size(F, 2);
  fdim = size(F, 1);
  V = reshape(V(1:n), 1, n);
  S = min(fix(N(1)), n);

  % Positions 1 to n; position i holds solution i. Every exchange moves a whole
  % solution: its F column, its X column and its V value.

  % 1. Feasibility order: an exchange sort by V, a NaN greater than every
  % number. The feasible solutions (V < 1e-5) then stand at positions 1 to m.
  for i = 1:n - 1
    for k = i + 1:n
      if v_greater(V(i), V(k))
        [F, X, V] = exchange(F, X, V, i, k);
      end
    end
  end
  m = 0;
  while m < n && V(m + 1) < 1e-5
    m = m + 1;
  end

  % Failed evaluations: the feasible solutions with a NaN objective move behind
  % the other feasible ones, each group in the order it had. Positions 1 to r
  % then hold the ones with a number in every objective, r + 1 to m the others.
  failed = false(1, m);
  for p = 1:m
    failed(p) = any(isnan(F(:, p)));
  end
  order = [find(~failed), find(failed), m + 1:n];
  F = F(:, order);
  X = X(:, order);
  V = V(order);
  r = m - sum(failed);

  % 2. Enough places: the first S of that order.
  if m <= S
    [F2, X2, V2] = first_positions(F, X, V, S);
    how = 'order';
    return;
  end
  % Only positions 1 to r are ranked; the failed evaluations after them form
  % one front of their own, after the last, cut by position.
  m = r;

  % 3. Fronts of positions 1 to m. Each pair is tested once, the earlier
  % position first; dominated_by(q, p) = 1 records that p dominates q.
  dominated_by = zeros(m, m);
  count = zeros(1, m);         % dominators of each position, later those unranked
  for i = 1:m - 1
    for k = i + 1:m
      r = dominance_plain(F(:, i), F(:, k));
      if r == 1
        dominated_by(k, i) = 1;
        count(k) = count(k) + 1;
      elseif r == -1
        dominated_by(i, k) = 1;
        count(i) = count(i) + 1;
      end
    end
  end
  % Each round ranks the unranked positions with the fewest unranked
  % dominators (none, unless the tolerance made a cycle).
  ranks = zeros(1, m);         % 0: not ranked yet
  ranked = 0;
  level = 0;
  while ranked < m
    level = level + 1;
    fewest = m + 1;
    for p = 1:m
      if ranks(p) == 0 && count(p) < fewest
        fewest = count(p);
      end
    end
    for p = 1:m
      if ranks(p) == 0 && count(p) == fewest
        ranks(p) = level;
        ranked = ranked + 1;
      end
    end
    for p = 1:m
      if ranks(p) == level
        for q = 1:m
          if ranks(q) == 0 && dominated_by(q, p)
            count(q) = count(q) - 1;
          end
        end
      end
    end
  end
  % An exchange sort by rank; the ranks move with their solutions.
  for i = 1:m - 1
    for k = i + 1:m
      if ranks(i) > ranks(k)
        [ranks(i), ranks(k)] = deal(ranks(k), ranks(i));
        [F, X, V] = exchange(F, X, V, i, k);
      end
    end
  end

  % Every front fits: the places left go to the failed evaluations, by
  % position.
  if m <= S
    [F2, X2, V2] = first_positions(F, X, V, S);
    how = 'failed';
    return;
  end

  % 4. The critical front: the run of equal ranks, positions first to last,
  % that holds position S (the first front when S is 0).
  first = 1;
  while true
    last = first;
    while last < m && ranks(last + 1) == ranks(first)
      last = last + 1;
    end
    if last >= S
      break;
    end
    first = last + 1;
  end

  % 5. Cut by position: the front reaches exactly one place past the cut, or
  % exactly one of its places remains.
  if S == last - 1 || S == first
    [F2, X2, V2] = first_positions(F, X, V, S);
    how = 'position';
    return;
  end
  if S == last
    [F2, X2, V2] = first_positions(F, X, V, S);
    how = 'fronts';
    return;
  end

  % 6. Densities of the c members; member j stands at position first + j - 1.
  c = last - first + 1;
  invDist = zeros(c, c);
  den = zeros(1, c);
  for j = 1:c - 1
    for k = j + 1:c
      s = 0;
      for t = 1:fdim
        d = F(t, first + j - 1) - F(t, first + k - 1);
        s = s + d * d;
      end
      D = sqrt(s);
      if D < 1e-10
        w = 1e10;              % the inverse distance is capped at 1e10
      else
        w = 1 / D;
      end
      invDist(j, k) = w;
      invDist(k, j) = w;
      den(j) = den(j) + w;
      den(k) = den(k) + w;
    end
  end

  % 7. Removals, densest first; on a tie the lowest member goes. Densities are
  % kept up to date by subtraction.
  kept = true(1, c);
  for removal = 1:last - S
    h = 0;
    for j = 1:c
      if kept(j) && (h == 0 || den(j) > den(h))
        h = j;
      end
    end
    kept(h) = false;
    for j = 1:c
      if kept(j)
        den(j) = den(j) - invDist(j, h);
      end
    end
  end

  % 8. Compaction: removed members before the cut, lowest first, trade places
  % with kept members at or after it, highest first.
  i = first;
  j = last;
  while i < j
    while i <= last && kept(i - first + 1)
      i = i + 1;
    end
    while j >= first && ~kept(j - first + 1)
      j = j - 1;
    end
    if i < j
      [kept(i - first + 1), kept(j - first + 1)] = deal(kept(j - first + 1), kept(i - first + 1));
      [F, X, V] = exchange(F, X, V, i, j);
      i = i + 1;
      j = j - 1;
    end
  end

  % 9. The result: positions 1 to S.
  [F2, X2, V2] = first_positions(F, X, V, S);
  how = 'density';
end

function yes = v_greater(a, b)
  % The key order of the feasibility sort: a NaN is greater than every number
  % and equal to another NaN.
  if isnan(a)
    yes = ~isnan(b);
  elseif isnan(b)
    yes = false;
  else
    yes = a > b;
  end
end

function [F, X, V] = exchange(F, X, V, i, k)
  % Exchanges the solutions at positions i and k.
  F(:, [i k]) = F(:, [k i]);
  X(:, [i k]) = X(:, [k i]);
  V([i k]) = V([k i]);
end

function [F2, X2, V2] = first_positions(F, X, V, S)
  F2 = F(:, 1:S);
  X2 = X(:, 1:S);
  V2 = V(:, 1:S);
end

// SPDX-License-Identifier: BSD-3-Clause
// A plain reference model of Velkor, the survivor selection, written from the
// rules as doc/reference.md states them ("The rules in full"), not from the module.
//
// The population is a line-up: the solution number standing at each place, the
// solutions' values never copied or moved. The fronts are peeled off a list of
// places one level at a time; the orders that the rules define by exchange sorts
// are made by those exchange sorts, literally. It is the judge for the optimised
// module, so it favours being obviously right over being fast. Header-only; needs
// nothing but the population and outcome types of module_io.h and the dominance
// rule of dominance_rule.h.
//
// Floating-point sums are written one operation at a time; the project builds
// with -ffp-contract=off, so none of them is fused.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "models/dominance_rule.h"
#include "module_io.h"

namespace selectmodel {

constexpr double kFeasibleBound = 1e-5;   // V below this is feasible
constexpr double kDistanceFloor = 1e-10;  // distances below this count as this close
constexpr double kInverseCap = 1e10;      // inverse distance given to such distances

// One call's population and the order the rules have put it in so far.
struct Lineup {
  testio::Population pop;      // the call's values, by solution number
  std::vector<int32_t> place;  // the solution number standing at each place
  int32_t SData = 0;           // survivors asked for: min(fix(N), n)
  int32_t FData = 0;           // feasible solutions with a number in every objective: places 0 .. FData-1
  int32_t failedCount = 0;     // feasible ones with a NaN objective, right behind them
  std::vector<int32_t> rankV;  // rank (1 = first front) of the solution at each of places 0 .. FData-1

  int32_t Size() const { return static_cast<int32_t>(place.size()); }
  std::size_t Who(int32_t at) const { return static_cast<std::size_t>(place[static_cast<std::size_t>(at)]); }
  // Objective t, and the violation, of the solution standing at place `at`.
  double Objective(int32_t at, int32_t t) const { return pop.F[Who(at) * pop.fdim + static_cast<std::size_t>(t)]; }
  double Violation(int32_t at) const { return pop.V[Who(at)]; }
  const double* Column(int32_t at) const { return pop.F.data() + Who(at) * pop.fdim; }
  void Exchange(int32_t a, int32_t b) {
    std::swap(place[static_cast<std::size_t>(a)], place[static_cast<std::size_t>(b)]);
  }
};

// Solution i at place i.
inline Lineup Load(const testio::Population& p) {
  Lineup s;
  s.pop = p;
  for (std::size_t i = 0; i < p.n; ++i) s.place.push_back(static_cast<int32_t>(i));
  return s;
}

// The dominance test of the solutions at places a (tested first) and b: 1 when
// a's dominates b's, -1 when b's dominates a's, 0 otherwise.
inline int32_t Dominate(const Lineup& s, int32_t a, int32_t b) {
  return models::Dominate(s.Column(a), s.Column(b), static_cast<int32_t>(s.pop.fdim));
}

// The key comparison of the feasibility sort, "key(a) > key(b)": a NaN V is
// greater than every number and equal to another NaN.
inline bool LaterV(double a, double b) {
  if (std::isnan(b)) return false;
  return std::isnan(a) || a > b;
}

// Step 1: the exchange sort by V over every place, the count of the feasible
// places, and the failed evaluations among them moved behind the others.
inline void SortFeasible(Lineup& s) {
  const int32_t n = s.Size();
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t k = i + 1; k < n; ++k)
      if (LaterV(s.Violation(i), s.Violation(k))) s.Exchange(i, k);
  int32_t feasible = 0;
  while (feasible < n && s.Violation(feasible) < kFeasibleBound) ++feasible;
  const std::size_t fdim = s.pop.fdim;
  const auto hasNumbers = [&](int32_t who) {
    const double* f = s.pop.F.data() + static_cast<std::size_t>(who) * fdim;
    return std::none_of(f, f + fdim, [](double x) { return std::isnan(x); });
  };
  const auto end = std::stable_partition(s.place.begin(), s.place.begin() + feasible, hasNumbers);
  s.FData = static_cast<int32_t>(end - s.place.begin());
  s.failedCount = feasible - s.FData;
}

// Step 3: ranks places 0 .. FData-1 by peeling fronts off the list of unranked
// places (each level takes those with the fewest unranked dominators left), then
// exchange-sorts those places by rank, the ranks moving with their solutions.
inline void SortRank(Lineup& s) {
  const int32_t m = s.FData;
  // beaten[q]: the places recorded as dominating place q.
  std::vector<std::vector<int32_t>> beaten(static_cast<std::size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t k = i + 1; k < m; ++k) {
      const int32_t r = Dominate(s, i, k);
      if (r == 1) beaten[static_cast<std::size_t>(k)].push_back(i);
      if (r == -1) beaten[static_cast<std::size_t>(i)].push_back(k);
    }
  }
  std::vector<int32_t> left;  // unranked places, ascending
  std::vector<int32_t> open;  // unranked dominators left, by place
  for (int32_t q = 0; q < m; ++q) {
    left.push_back(q);
    open.push_back(static_cast<int32_t>(beaten[static_cast<std::size_t>(q)].size()));
  }
  s.rankV.assign(static_cast<std::size_t>(m), 0);
  for (int32_t level = 1; !left.empty(); ++level) {
    int32_t fewest = open[static_cast<std::size_t>(left.front())];
    for (int32_t q : left) fewest = std::min(fewest, open[static_cast<std::size_t>(q)]);
    std::vector<int32_t> front, rest;
    for (int32_t q : left) (open[static_cast<std::size_t>(q)] == fewest ? front : rest).push_back(q);
    for (int32_t p : front) s.rankV[static_cast<std::size_t>(p)] = level;
    // After all ranks of the level are given: each of its members no longer
    // counts against the unranked ones it dominates.
    for (int32_t p : front)
      for (int32_t q : rest) {
        const std::vector<int32_t>& by = beaten[static_cast<std::size_t>(q)];
        if (std::find(by.begin(), by.end(), p) != by.end()) open[static_cast<std::size_t>(q)] -= 1;
      }
    left.swap(rest);
  }
  for (int32_t i = 0; i + 1 < m; ++i)
    for (int32_t k = i + 1; k < m; ++k)
      if (s.rankV[static_cast<std::size_t>(i)] > s.rankV[static_cast<std::size_t>(k)]) {
        std::swap(s.rankV[static_cast<std::size_t>(i)], s.rankV[static_cast<std::size_t>(k)]);
        s.Exchange(i, k);
      }
}

// The inverse-distance rule, capped for (near) coincident points.
inline double FDen(double d) { return d < kDistanceFloor ? kInverseCap : 1.0 / d; }

// Optional record of a thinning: the densities when first summed (den[0]) and
// after each removal (den[r]), and the members removed.
struct DensityTrace {
  std::vector<std::vector<double>> den;
  std::vector<int32_t> removed;
};

// Steps 5 to 8 on the critical front at places first .. last: the cuts by
// position, else the densities, the removals of the densest and the compaction.
inline void SortDensity(Lineup& s, int32_t first, int32_t last, DensityTrace* trace = nullptr) {
  if (last == s.SData || first == s.SData - 1) return;  // by position
  const int32_t c = last - first + 1;
  const auto u = [](int32_t i) { return static_cast<std::size_t>(i); };
  // w[j][k]: the capped inverse distance of members j and k; denV: the densities.
  std::vector<std::vector<double>> w(u(c), std::vector<double>(u(c), 0.0));
  std::vector<double> denV(u(c), 0.0);
  for (int32_t j = 0; j + 1 < c; ++j) {
    for (int32_t k = j + 1; k < c; ++k) {
      double sum = 0.0;
      for (int32_t t = 0; t < static_cast<int32_t>(s.pop.fdim); ++t) {
        const double d = s.Objective(first + j, t) - s.Objective(first + k, t);
        sum = sum + d * d;
      }
      const double inverse = FDen(std::sqrt(sum));
      w[u(j)][u(k)] = inverse;
      w[u(k)][u(j)] = inverse;
      denV[u(j)] = denV[u(j)] + inverse;
      denV[u(k)] = denV[u(k)] + inverse;
    }
  }
  if (trace) trace->den.push_back(denV);
  // keepV[j]: member j not yet removed.
  std::vector<bool> keepV(u(c), true);
  for (int32_t removal = 0; removal < last - s.SData + 1; ++removal) {
    int32_t densest = -1;
    for (int32_t j = 0; j < c; ++j)
      if (keepV[u(j)] && (densest < 0 || denV[u(j)] > denV[u(densest)])) densest = j;
    keepV[u(densest)] = false;
    for (int32_t j = 0; j < c; ++j)
      if (keepV[u(j)]) denV[u(j)] = denV[u(j)] - w[u(j)][u(densest)];
    if (trace) {
      trace->removed.push_back(densest);
      trace->den.push_back(denV);
    }
  }
  // Compaction, the marks moving with their members.
  int32_t i = first, j = last;
  while (i < j) {
    while (i <= last && keepV[u(i - first)]) ++i;
    while (j >= first && !keepV[u(j - first)]) --j;
    if (i < j) {
      std::vector<bool>::swap(keepV[u(i - first)], keepV[u(j - first)]);
      s.Exchange(i, j);
      ++i;
      --j;
    }
  }
}

// The whole selection with SData set: afterwards places 0 .. SData-1 hold the
// survivors.
inline void Select(Lineup& s) {
  SortFeasible(s);
  if (s.FData + s.failedCount <= s.SData) return;  // enough places
  SortRank(s);
  if (s.FData <= s.SData) return;  // every front fits; the failed ones by position
  // The critical front: the run of equal ranks holding place SData - 1 (the
  // first run when SData is 0).
  const int32_t cut = std::max(s.SData - 1, 0);
  int32_t first = cut, last = cut;
  while (first > 0 && s.rankV[static_cast<std::size_t>(first - 1)] == s.rankV[static_cast<std::size_t>(cut)]) --first;
  while (last + 1 < s.FData && s.rankV[static_cast<std::size_t>(last + 1)] == s.rankV[static_cast<std::size_t>(cut)])
    ++last;
  if (last == s.SData - 1) return;  // it fits
  SortDensity(s, first, last);
}

// SData for a valid N: its truncation toward zero, at most n.
inline int32_t Survivors(double N, int32_t n) {
  const int32_t t = static_cast<int32_t>(N);
  return t <= n ? t : n;
}

}  // namespace selectmodel

// What Velkor returns for this population and N (N valid: finite, truncation
// in 0 .. 2^31 - 1): places 0 to SData - 1 after selection, F2 fdim x S,
// X2 xdim x S and V2 1 x S, values copied unchanged.
inline testio::Outcome ModelVelkor(const testio::Population& p, double N) {
  selectmodel::Lineup s = selectmodel::Load(p);
  s.SData = selectmodel::Survivors(N, s.Size());
  selectmodel::Select(s);

  const std::size_t survivors = static_cast<std::size_t>(s.SData);
  testio::Outcome o;
  o.f2Rows = p.fdim, o.f2Cols = survivors;
  o.x2Rows = p.xdim, o.x2Cols = survivors;
  o.v2Rows = 1, o.v2Cols = survivors;
  for (std::size_t i = 0; i < survivors; ++i) {
    const std::size_t who = static_cast<std::size_t>(s.place[i]);
    o.F2.insert(o.F2.end(), p.F.begin() + static_cast<std::ptrdiff_t>(who * p.fdim),
                p.F.begin() + static_cast<std::ptrdiff_t>((who + 1) * p.fdim));
    o.X2.insert(o.X2.end(), p.X.begin() + static_cast<std::ptrdiff_t>(who * p.xdim),
                p.X.begin() + static_cast<std::ptrdiff_t>((who + 1) * p.xdim));
    o.V2.push_back(p.V[who]);
  }
  return o;
}

// SPDX-License-Identifier: BSD-3-Clause
// A plain reference model of Velkor, the survivor selection.
//
// Every stage is written the simple way: literal exchange sorts, a full
// dominance matrix, a full inverse-distance matrix, densities kept by
// subtraction. It is the judge for the optimised module, so it favours being
// obviously right over being fast. Header-only; needs nothing but the
// population and outcome types of module_io.h and the dominance rule of
// dominance_rule.h.
//
// Floating-point sums are written one operation at a time; the project builds
// with -ffp-contract=off, so none of them is fused.
#pragma once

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

// The population of one call. A position holds the numbers of the solutions
// whose F row and X row stand there, and a V value. Rows never change; the
// stages only exchange these entries.
struct Store {
  int32_t FDim = 0, XDim = 0, NData = 0, SData = 0;
  int32_t FData = 0;       // feasible solutions without a NaN objective: the ranked head
  int32_t FailedData = 0;  // feasible solutions with one, behind them
  std::vector<std::vector<double>> fRows, xRows;  // by solution number
  std::vector<int32_t> pF, pX;                     // by position
  std::vector<double> pV;                          // by position
  std::vector<int32_t> rankV;                      // by position, after ranking

  double F(int32_t pos, int32_t t) const {
    return fRows[static_cast<std::size_t>(pF[static_cast<std::size_t>(pos)])][static_cast<std::size_t>(t)];
  }
};

// Fills the store from a population: position i holds solution i.
inline Store Load(const testio::Population& p) {
  Store s;
  s.FDim = static_cast<int32_t>(p.fdim);
  s.XDim = static_cast<int32_t>(p.xdim);
  s.NData = static_cast<int32_t>(p.n);
  for (std::size_t i = 0; i < p.n; ++i) {
    s.fRows.emplace_back(p.F.begin() + static_cast<std::ptrdiff_t>(i * p.fdim),
                         p.F.begin() + static_cast<std::ptrdiff_t>((i + 1) * p.fdim));
    s.xRows.emplace_back(p.X.begin() + static_cast<std::ptrdiff_t>(i * p.xdim),
                         p.X.begin() + static_cast<std::ptrdiff_t>((i + 1) * p.xdim));
    s.pF.push_back(static_cast<int32_t>(i));
    s.pX.push_back(static_cast<int32_t>(i));
    s.pV.push_back(p.V[i]);
  }
  return s;
}

// Exchanges positions i and k: F row, X row and V value together.
inline void SwapRows(Store& s, int32_t i, int32_t k) {
  std::swap(s.pF[static_cast<std::size_t>(i)], s.pF[static_cast<std::size_t>(k)]);
  std::swap(s.pX[static_cast<std::size_t>(i)], s.pX[static_cast<std::size_t>(k)]);
  std::swap(s.pV[static_cast<std::size_t>(i)], s.pV[static_cast<std::size_t>(k)]);
}

// Dominance of position a over position b by the shared rule: 1 when a dominates
// b, -1 when b dominates a, 0 otherwise.
inline int32_t Dominate(const Store& s, int32_t a, int32_t b) {
  if (s.FDim <= 0) return 0;
  return models::Dominate(s.fRows[static_cast<std::size_t>(s.pF[static_cast<std::size_t>(a)])].data(),
                          s.fRows[static_cast<std::size_t>(s.pF[static_cast<std::size_t>(b)])].data(), s.FDim);
}

// The key order of the feasibility sort: a NaN is greater than every number
// and not greater than another NaN, so NaNs sink behind all numbers.
inline bool VGreater(double a, double b) {
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a > b;
}

// Orders all positions by V with an exchange sort, moves the feasible (V < 1e-5)
// failed evaluations behind the other feasible solutions, and counts both.
inline void SortFeasible(Store& s) {
  if (s.NData <= 0) {
    s.FData = 0;
    s.FailedData = 0;
    return;
  }
  for (int32_t i = 0; i < s.NData - 1; ++i)
    for (int32_t k = i + 1; k < s.NData; ++k)
      if (VGreater(s.pV[static_cast<std::size_t>(i)], s.pV[static_cast<std::size_t>(k)])) SwapRows(s, i, k);
  int32_t feasible = 0;
  for (int32_t p = 0; p < s.NData && s.pV[static_cast<std::size_t>(p)] < kFeasibleBound; ++p) feasible = p + 1;
  // Failed evaluations (a NaN objective) go behind the other feasible solutions,
  // each group in the order it had: from the back of the feasible head, each
  // failed one is bubbled down to the end of the head, behind those already moved.
  int32_t end = feasible;
  for (int32_t p = feasible - 1; p >= 0; --p) {
    bool failed = false;
    for (int32_t t = 0; t < s.FDim; ++t)
      if (std::isnan(s.F(p, t))) failed = true;
    if (!failed) continue;
    for (int32_t q = p; q + 1 < end; ++q) SwapRows(s, q, q + 1);
    end = end - 1;
  }
  s.FData = end;
  s.FailedData = feasible - end;
}

// Ranks positions 0 to FData - 1 into fronts and orders them by rank.
inline void SortRank(Store& s) {
  const int32_t m = s.FData;
  const auto u = [](int32_t i) { return static_cast<std::size_t>(i); };

  // dominV[a][b] = 1 when position b dominates position a; countV[a] counts
  // a's dominators, later its unranked dominators.
  std::vector<std::vector<int32_t>> dominV(u(m));
  std::vector<int32_t> countV(u(m));
  s.rankV.resize(u(m));
  for (int32_t i = 0; i < m; ++i) {
    dominV[u(i)].assign(u(m), 0);
    countV[u(i)] = 0;
    s.rankV[u(i)] = -1;
  }
  if (m == 0) return;

  for (int32_t i = 0; i < m; ++i) {
    for (int32_t k = i + 1; k < m; ++k) {
      const int32_t r = Dominate(s, i, k);
      if (r == 1) {
        dominV[u(k)][u(i)] = 1;
        countV[u(k)] += 1;
      } else if (r == -1) {
        dominV[u(i)][u(k)] = 1;
        countV[u(i)] += 1;
      }
    }
  }

  // Each round ranks the unranked solutions with the fewest unranked
  // dominators: none in plain non-dominated sorting, more inside a cycle.
  int32_t ranked = 0, r = 0;
  while (ranked < m) {
    r = r + 1;
    int32_t mn = m + 10;
    for (int32_t l = 0; l < m; ++l)
      if (s.rankV[u(l)] < 0 && countV[u(l)] < mn) mn = countV[u(l)];
    for (int32_t l = 0; l < m; ++l) {
      if (s.rankV[u(l)] < 0 && countV[u(l)] == mn) {
        s.rankV[u(l)] = r;
        ranked += 1;
      }
    }
    for (int32_t l = 0; l < m; ++l) {
      if (s.rankV[u(l)] != r) continue;
      for (int32_t q = 0; q < m; ++q)
        if (s.rankV[u(q)] < 0 && dominV[u(q)][u(l)] > 0) countV[u(q)] -= 1;
    }
  }

  // Exchange sort by rank; each solution's V travels with its rows.
  for (int32_t l = 0; l < m - 1; ++l) {
    for (int32_t q = l + 1; q < m; ++q) {
      if (s.rankV[u(l)] > s.rankV[u(q)]) {
        std::swap(s.rankV[u(l)], s.rankV[u(q)]);
        SwapRows(s, l, q);
      }
    }
  }
}

// The inverse-distance rule, capped for (near) coincident points.
inline double FDen(double d) { return d < kDistanceFloor ? kInverseCap : 1.0 / d; }

// Optional record of a density truncation: the densities after they are first
// summed (den[0]) and after each removal (den[r]), and the members removed.
struct DensityTrace {
  std::vector<std::vector<double>> den;
  std::vector<int32_t> removed;
};

// Thins the critical front at positions first to last down to the places left
// below SData, removing the densest member one at a time, then gathers the
// kept members at first to SData - 1.
inline void SortDensity(Store& s, int32_t first, int32_t last, DensityTrace* trace = nullptr) {
  // The front overhangs the cut by one, or keeps only its first member:
  // position decides.
  if (s.SData == last) return;
  if (s.SData - 1 == first) return;

  const auto u = [](int32_t i) { return static_cast<std::size_t>(i); };
  const int32_t n = last - first + 1;
  std::vector<std::vector<double>> distV(u(n), std::vector<double>(u(n), 0.0));
  std::vector<double> denV(u(n), 0.0);
  std::vector<int32_t> keepV(u(n), 1);

  for (int32_t j = 0; j < n; ++j) {
    distV[u(j)][u(j)] = 0.0;
    for (int32_t k = j + 1; k < n; ++k) {
      double sum = 0.0;
      for (int32_t t = 0; t < s.FDim; ++t) {
        const double diff = s.F(first + j, t) - s.F(first + k, t);
        const double sq = diff * diff;
        sum = sum + sq;
      }
      const double d = std::sqrt(sum);
      const double v = FDen(d);
      distV[u(k)][u(j)] = v;
      distV[u(j)][u(k)] = v;
      denV[u(j)] = denV[u(j)] + v;
      denV[u(k)] = denV[u(k)] + v;
    }
  }
  if (trace) trace->den.push_back(denV);

  for (int32_t removal = 0; removal < last + 1 - s.SData; ++removal) {
    // The first kept member is the candidate; a later one replaces it only
    // when strictly denser (false for NaN).
    int32_t densest = -1;
    for (int32_t m = 0; m < n; ++m) {
      if (keepV[u(m)] <= 0) continue;
      if (densest < 0 || denV[u(m)] > denV[u(densest)]) densest = m;
    }
    if (densest < 0) break;  // nothing left to remove; cannot happen for valid bounds
    keepV[u(densest)] = 0;
    for (int32_t l = 0; l < n; ++l)
      if (keepV[u(l)] > 0) denV[u(l)] = denV[u(l)] - distV[u(l)][u(densest)];
    if (trace) {
      trace->removed.push_back(densest);
      trace->den.push_back(denV);
    }
  }

  // Compaction: removed members below the cut, lowest first, trade places
  // with kept members above it, highest first. V travels with the rows.
  if (last <= first) return;
  int32_t i = first, j = last;
  while (i < j) {
    while (i <= last && keepV[u(i - first)] > 0) i = i + 1;
    while (j >= first && keepV[u(j - first)] <= 0) j = j - 1;
    if (i < j) {
      std::swap(keepV[u(i - first)], keepV[u(j - first)]);
      SwapRows(s, i, j);
      i = i + 1;
      j = j - 1;
    }
  }
}

// The whole selection on a loaded store with SData set.
inline void Select(Store& s) {
  SortFeasible(s);
  if (s.FData + s.FailedData <= s.SData) return;
  SortRank(s);
  if (s.FData <= s.SData) return;  // the failed evaluations are cut by position

  const auto u = [](int32_t i) { return static_cast<std::size_t>(i); };
  int32_t b = 1;
  while (b < s.FData && s.rankV[u(b)] == s.rankV[0]) b = b + 1;

  int32_t first = 0, last = 0;
  if (b - 1 >= s.SData - 1) {
    first = 0;
    last = b - 1;
  } else {
    // Walk front by front to the one that holds position SData - 1.
    for (;;) {
      first = b;
      int32_t e = b + 1;
      while (e < s.FData && s.rankV[u(e)] == s.rankV[u(b)]) e = e + 1;
      last = e - 1;
      if (last >= s.SData - 1) break;
      b = e;
    }
  }
  SortDensity(s, first, last);
}

// SData for a valid N: its truncation toward zero, at most NData.
inline int32_t Survivors(double N, int32_t nData) {
  const int32_t t = static_cast<int32_t>(N);
  return t <= nData ? t : nData;
}

}  // namespace selectmodel

// What Velkor returns for this population and N (N valid: finite, truncation
// in 0 .. 2^31 - 1): positions 0 to SData - 1 after selection, F2 fdim x S,
// X2 xdim x S and V2 1 x S, values copied unchanged.
inline testio::Outcome ModelVelkor(const testio::Population& p, double N) {
  selectmodel::Store s = selectmodel::Load(p);
  s.SData = selectmodel::Survivors(N, s.NData);
  selectmodel::Select(s);

  const std::size_t survivors = static_cast<std::size_t>(s.SData);
  testio::Outcome o;
  o.f2Rows = p.fdim, o.f2Cols = survivors;
  o.x2Rows = p.xdim, o.x2Cols = survivors;
  o.v2Rows = 1, o.v2Cols = survivors;
  for (std::size_t i = 0; i < survivors; ++i) {
    const std::vector<double>& f = s.fRows[static_cast<std::size_t>(s.pF[i])];
    const std::vector<double>& x = s.xRows[static_cast<std::size_t>(s.pX[i])];
    o.F2.insert(o.F2.end(), f.begin(), f.end());
    o.X2.insert(o.X2.end(), x.begin(), x.end());
    o.V2.push_back(s.pV[i]);
  }
  return o;
}

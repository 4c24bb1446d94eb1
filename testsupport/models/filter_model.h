// SPDX-License-Identifier: BSD-3-Clause
// A plain reference model of Quastel, the feasible non-dominated filter.
//
// It follows the rules as doc/reference.md states them, with no shortcuts, so
// that the optimised module can be judged against it bit for bit. Header-only;
// needs nothing but the population and outcome types of module_io.h and the
// dominance rule of dominance_rule.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/dominance_rule.h"
#include "module_io.h"

namespace filtermodel {

constexpr double kFeasibleBound = 1e-5;  // V at most this is feasible

// Dominance of F row fa over F row fb (fdim values each), by the shared rule.
inline int32_t Dominate(const double* fa, const double* fb, int32_t fdim) { return models::Dominate(fa, fb, fdim); }

// The survivor marks of one pass: entry i is 1 when solution i is handed back.
// alive starts as "feasible (V <= 1e-5; false for a NaN V) and no objective NaN";
// then each solution still alive at its turn, in input order, is tested against
// every later one still alive, and the one dominated drops out. A solution that
// drops out during its turn still finishes it.
inline std::vector<int32_t> FilterMarks(const testio::Population& p) {
  const std::size_t n = p.n, fdim = p.fdim;
  const auto column = [&](std::size_t i) { return p.F.data() + i * fdim; };
  std::vector<bool> alive(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double* f = column(i);
    alive[i] = p.V[i] <= kFeasibleBound && std::none_of(f, f + fdim, [](double x) { return std::isnan(x); });
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (!alive[j]) continue;
    for (std::size_t k = j + 1; k < n; ++k) {
      if (!alive[k]) continue;
      const int32_t r = Dominate(column(j), column(k), static_cast<int32_t>(fdim));
      if (r == 1) alive[k] = false;
      if (r == -1) alive[j] = false;
    }
  }
  // existV[i]: 1 when solution i survives the pass, 0 otherwise.
  std::vector<int32_t> existV(n);
  for (std::size_t i = 0; i < n; ++i) existV[i] = alive[i] ? 1 : 0;
  return existV;
}

}  // namespace filtermodel

// What Quastel returns for this population: the marked solutions in input
// order, F2 fdim x S, X2 xdim x S and V2 1 x S, values copied unchanged.
inline testio::Outcome ModelQuastel(const testio::Population& p) {
  const std::vector<int32_t> existV = filtermodel::FilterMarks(p);
  std::size_t survivors = 0;
  for (int32_t e : existV)
    if (e > 0) ++survivors;

  testio::Outcome o;
  o.f2Rows = p.fdim, o.f2Cols = survivors;
  o.x2Rows = p.xdim, o.x2Cols = survivors;
  o.v2Rows = 1, o.v2Cols = survivors;
  for (std::size_t j = 0; j < existV.size(); ++j) {
    if (existV[j] <= 0) continue;
    for (std::size_t t = 0; t < p.fdim; ++t) o.F2.push_back(p.F[j * p.fdim + t]);
    for (std::size_t t = 0; t < p.xdim; ++t) o.X2.push_back(p.X[j * p.xdim + t]);
    o.V2.push_back(p.V[j]);
  }
  return o;
}

// SPDX-License-Identifier: BSD-3-Clause
// A plain reference model of Quastel, the feasible non-dominated filter.
//
// It follows the module's rules step by step with no shortcuts, so that the
// optimised module can be judged against it bit for bit. Header-only; needs
// nothing but the population and outcome types of module_io.h and the dominance
// rule of dominance_rule.h.
#pragma once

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
inline std::vector<int32_t> FilterMarks(const testio::Population& p) {
  const int32_t fdim = static_cast<int32_t>(p.fdim);
  const int32_t n = static_cast<int32_t>(p.n);
  std::vector<int32_t> existV(static_cast<std::size_t>(n), 0);
  if (n < 1) return existV;

  // Feasible means V <= 1e-5; a NaN V is infeasible.
  for (int32_t i = 0; i < n; ++i) {
    const double v = p.V[static_cast<std::size_t>(i)];
    existV[static_cast<std::size_t>(i)] = (v > kFeasibleBound || std::isnan(v)) ? 0 : 1;
  }
  // A NaN objective (a failed evaluation) is never handed back.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t t = 0; t < fdim; ++t)
      if (std::isnan(p.F[static_cast<std::size_t>(i) * p.fdim + static_cast<std::size_t>(t)]))
        existV[static_cast<std::size_t>(i)] = 0;

  // One pairwise pass in input order. Entry j is looked at once, before its k
  // loop; the k loop then runs to the end even if j is removed on the way.
  for (int32_t j = 0; j < n; ++j) {
    if (existV[static_cast<std::size_t>(j)] <= 0) continue;
    for (int32_t k = j + 1; k < n; ++k) {
      if (existV[static_cast<std::size_t>(k)] <= 0) continue;
      if (fdim <= 0) continue;
      const int32_t r = Dominate(p.F.data() + static_cast<std::size_t>(j) * p.fdim,
                                 p.F.data() + static_cast<std::size_t>(k) * p.fdim, fdim);
      if (r == 1) existV[static_cast<std::size_t>(k)] = 0;
      if (r == -1) existV[static_cast<std::size_t>(j)] = 0;
    }
  }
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

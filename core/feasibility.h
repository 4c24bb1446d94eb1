// SPDX-License-Identifier: BSD-3-Clause
// Where feasibility ends, and which solutions are failed evaluations. A rule of its
// own, apart from the dominance tolerance, although both are 1e-5.
#pragma once

#include <cmath>
#include <cstdint>

namespace velkor {

// Velkor counts V < kFeasibleBound as feasible, Quastel V <= kFeasibleBound; both
// count a NaN V (an unknown violation) as infeasible.
constexpr double kFeasibleBound = 1e-5;

// Whether an F row of dim objectives holds a NaN (a failed evaluation): Velkor ranks
// such a feasible solution behind every other feasible one, and Quastel never
// returns it. O(dim); raises nothing.
inline bool HasNaNObjective(const double* row, int32_t dim) {
  for (int32_t t = 0; t < dim; ++t)
    if (std::isnan(row[t])) return true;
  return false;
}
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// Epsilon dominance between two F rows; smaller objective values are better.
#pragma once

#include <cstdint>

namespace velkor {

// Additive tolerance of the no-worse test, shared by both modules.
constexpr double kEpsilon = 1e-5;

// Returns 1 when row a dominates row b, -1 when b dominates a, 0 otherwise, over dim
// objectives. a is no worse than b in objective t when a[t] <= b[t] + kEpsilon and
// better when a[t] < b[t]; a dominates b when it is no worse everywhere and better
// somewhere. The first test wins, so callers pass the lower position as a. Every
// comparison is ordered, so a NaN objective makes the result 0. Cost O(dim).
inline int32_t DominateRows(const double* a, const double* b, int32_t dim) {
  if (dim <= 0) return 0;
  int32_t na = 0, sa = 0, nb = 0, sb = 0;
  for (int32_t t = 0; t < dim; ++t) {
    const double x = a[t], y = b[t];
    na += x <= y + kEpsilon;
    sa += x < y;
    nb += y <= x + kEpsilon;
    sb += y < x;
  }
  if (sa >= 1 && na == dim) return 1;
  if (sb >= 1 && nb == dim) return -1;
  return 0;
}
}  // namespace velkor

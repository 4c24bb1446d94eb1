// SPDX-License-Identifier: BSD-3-Clause
// The epsilon-dominance rule as doc/reference.md states it, for the plain models,
// the fuzzer and the benchmark's floor. Smaller objective values are better.
#pragma once

#include <cstddef>
#include <cstdint>

namespace models {

constexpr double kTolerance = 1e-5;  // the no-worse test allows this much

// Whether row a dominates row b over d objectives (objective t of a row at
// row[t * step]): a is no worse than b in every objective within the tolerance
// (a <= b + 1e-5, the sum rounded to a double first) and better (a < b) in at
// least one. A NaN on either side is neither no worse nor better.
inline bool Dominates(const double* a, const double* b, int32_t d, std::size_t step) {
  bool better = false;
  for (std::size_t at = 0; at < static_cast<std::size_t>(d > 0 ? d : 0) * step; at += step) {
    if (!(a[at] <= b[at] + kTolerance)) return false;
    better = better || a[at] < b[at];
  }
  return better;
}

// The dominance test of two rows, a tested first: 1 when a dominates b, else -1
// when b dominates a, else 0. Where both hold (each within the tolerance of the
// other and better in one), a wins. D > 0 fixes the objective count at compile
// time (dim is then D).
template <int D = 0>
inline int32_t Dominate(const double* a, const double* b, int32_t dim, std::size_t step = 1) {
  const int32_t d = D > 0 ? D : dim;
  if (Dominates(a, b, d, step)) return 1;
  if (Dominates(b, a, d, step)) return -1;
  return 0;
}

}  // namespace models

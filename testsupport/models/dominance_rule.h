// SPDX-License-Identifier: BSD-3-Clause
// The epsilon-dominance rule, written literally, as the plain models, the fuzzer
// and the benchmark's floor all apply it. Smaller objective values are better.
#pragma once

#include <cstddef>
#include <cstdint>

namespace models {

constexpr double kTolerance = 1e-5;  // the no-worse test allows this much

// Returns 1 when row a dominates row b, -1 when b dominates a, 0 otherwise, over
// dim objectives; objective t of a row is at row[t * step]. a is no worse than b in
// an objective when a <= b + 1e-5 and better when a < b; a dominates b when it is
// no worse in every objective and better in one. a is tested first, so a wins a
// mutual case. D > 0 fixes the objective count at compile time (dim is then D).
template <int D = 0>
inline int32_t Dominate(const double* a, const double* b, int32_t dim, std::size_t step = 1) {
  const int32_t d = D > 0 ? D : dim;
  if (d <= 0) return 0;
  int32_t na = 0, sa = 0, nb = 0, sb = 0;
  for (int32_t t = 0; t < d; ++t) {
    const double x = a[static_cast<std::size_t>(t) * step], y = b[static_cast<std::size_t>(t) * step];
    na += x <= y + kTolerance;
    sa += x < y;
    nb += y <= x + kTolerance;
    sb += y < x;
  }
  if (sa >= 1 && na == d) return 1;
  if (sb >= 1 && nb == d) return -1;
  return 0;
}

}  // namespace models

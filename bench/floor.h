// SPDX-License-Identifier: BSD-3-Clause
// The floor of the benchmark: one bare all-pairs dominance count, the least work
// that any ranking of the population must do. It counts the pairs i < k of which
// one epsilon-dominates the other (no worse within 1e-5 in every objective and
// strictly better in one), over an objective-major copy of the objectives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/dominance_rule.h"

namespace benchfloor {

// obj[t * n + i] is objective t of solution i.
struct Objectives {
  std::size_t fdim = 0, n = 0;
  std::vector<double> obj;
};

// From host layout (fdim x n, column-major), keeping the columns where keep[i].
inline Objectives Transpose(const std::vector<double>& F, std::size_t fdim, std::size_t n,
                            const std::vector<bool>& keep) {
  std::vector<std::size_t> cols;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) cols.push_back(i);
  Objectives o;
  o.fdim = fdim;
  o.n = cols.size();
  o.obj.resize(fdim * o.n);
  for (std::size_t c = 0; c < o.n; ++c)
    for (std::size_t t = 0; t < fdim; ++t) o.obj[t * o.n + c] = F[cols[c] * fdim + t];
  return o;
}

// Pairs i < k in a dominance relation, by the rule the models use (models::Dominate
// counts the same pairs), written so that the compiler vectorises the k loop: the
// per-objective tests are combined as flags and the count of a row is kept in a
// Count, a double (exact far beyond any n here) for SSE2 and AVX, which have no
// 64-bit integer vectors of their width, or a uint64_t for AVX-512, whose masked
// integer additions sum a row without the lane-by-lane additions that a double
// sum in order needs (measured: 105 against 160 ms at n = 20000, FDim 3). A floor
// that called the models' rule pair by pair would be three to four times slower
// than this and no longer the least work a ranking must do.
template <int D, typename Count = double>
uint64_t CountFixed(const double* obj, std::size_t n) {
  uint64_t total = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    double a[D], ae[D];
    for (int t = 0; t < D; ++t) {
      a[t] = obj[t * n + i];
      ae[t] = a[t] + models::kTolerance;
    }
    Count count = 0;
    for (std::size_t k = i + 1; k < n; ++k) {
      bool aNoWorse = true, aBetter = false, bNoWorse = true, bBetter = false;
      for (int t = 0; t < D; ++t) {
        const double b = obj[t * n + k];
        aNoWorse &= a[t] <= b + models::kTolerance;
        aBetter |= a[t] < b;
        bNoWorse &= b <= ae[t];
        bBetter |= b < a[t];
      }
      count += ((aNoWorse & aBetter) | (bNoWorse & bBetter)) ? Count{1} : Count{0};
    }
    total += static_cast<uint64_t>(count);
  }
  return total;
}

inline uint64_t CountAny(const double* obj, std::size_t n, int32_t d) {
  uint64_t total = 0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k) total += models::Dominate<0>(obj + i, obj + k, d, n) != 0;
  return total;
}

// The instruction sets the floor is compiled for: the baseline (SSE2 on x86-64),
// and on x86-64 with GCC or Clang also AVX and AVX-512 (AVX512F, with 512-bit
// vectors preferred), each the whole count inlined into a function compiled for
// that set, as the modules' kernels are. The benchmark runs a set only where the
// processor has it.
enum class FloorSet { Baseline, Avx, Avx512 };

#if defined(__x86_64__) && defined(__GNUC__)
#define BENCH_FLOOR_SETS 1
template <int D>
__attribute__((target("avx"), flatten)) uint64_t CountFixedAvx(const double* obj, std::size_t n) {
  return CountFixed<D>(obj, n);
}
template <int D>
__attribute__((target("avx512f,prefer-vector-width=512"), flatten)) uint64_t CountFixedAvx512(const double* obj,
                                                                                             std::size_t n) {
  return CountFixed<D, uint64_t>(obj, n);
}
#else
#define BENCH_FLOOR_SETS 0
#endif

// CountFixed<D> compiled for set.
template <int D>
uint64_t CountFixedFor(FloorSet set, const double* obj, std::size_t n) {
#if BENCH_FLOOR_SETS
  if (set == FloorSet::Avx) return CountFixedAvx<D>(obj, n);
  if (set == FloorSet::Avx512) return CountFixedAvx512<D>(obj, n);
#endif
  (void)set;
  return CountFixed<D>(obj, n);
}

// Pairs in a dominance relation, counted by the floor compiled for set (the
// objective counts without a fixed count run the pairwise rule, on the baseline).
inline uint64_t CountDominancePairs(const Objectives& o, FloorSet set = FloorSet::Baseline) {
  if (o.fdim == 0) return 0;
  switch (o.fdim) {
    case 2: return CountFixedFor<2>(set, o.obj.data(), o.n);
    case 3: return CountFixedFor<3>(set, o.obj.data(), o.n);
    case 10: return CountFixedFor<10>(set, o.obj.data(), o.n);
    default: return CountAny(o.obj.data(), o.n, static_cast<int32_t>(o.fdim));
  }
}

}  // namespace benchfloor

// SPDX-License-Identifier: BSD-3-Clause
#include "inverse_distances.h"

#include <cmath>
#include <limits>

#include "cpu_features.h"
#include "portable.h"
#include "selection.h"

#if PORTABLE_X86_64
#include <immintrin.h>
#endif

namespace {
using Fn = void (*)(const double*, const double*, std::size_t, int32_t, std::size_t, double*);
using SubtractFn = DensestSlot (*)(const double*, const double*, std::size_t, int32_t, std::size_t, double*);

// The scalar rule, for the tail that does not fill a vector.
double One(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t k) {
  double s = 0.0;
  for (int32_t t = 0; t < dim; ++t) {
    const double diff = row[t] - table[static_cast<std::size_t>(t) * stride + k];
    s = s + diff * diff;
  }
  return FDen(std::sqrt(s));
}

// The update of slots [k, count) one at a time, continuing the search from `best`.
// They lie after every slot `best` has seen, so only a strictly greater density wins.
DensestSlot SubtractTail(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t k,
                         std::size_t count, double* den, DensestSlot best) {
  for (; k < count; ++k) {
    const double d = den[k] - One(row, table, stride, dim, k);
    den[k] = d;
    if (d > best.density) best = DensestSlot{d, k};
  }
  return best;
}

// Combines per-lane searches: lane l saw slots congruent to l and kept the first of
// its largest; the overall first of the largest is the lowest slot among the lanes
// holding the largest value. Lanes that saw nothing hold -inf.
DensestSlot CombineLanes(const double* most, const double* slot, int lanes, std::size_t count) {
  DensestSlot best{-std::numeric_limits<double>::infinity(), count};
  for (int l = 0; l < lanes; ++l) {
    if (!(most[l] > -std::numeric_limits<double>::infinity())) continue;
    const std::size_t at = static_cast<std::size_t>(slot[l]);
    if (most[l] > best.density || (most[l] == best.density && at < best.slot)) best = DensestSlot{most[l], at};
  }
  return best;
}

#if PORTABLE_X86_64
// mask ? a : b, lane by lane, for masks of all ones or all zeros. Written with the
// bitwise operations: GCC turns _mm256_blendv_pd under AVX alone (no AVX2) into a
// select that it takes apart lane by lane, at several times the cost.
PORTABLE_TARGET_AVX inline __m256d Select256(__m256d mask, __m256d a, __m256d b) {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

inline __m128d Select128(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The inverse distances from row to members k .. k+3 of the table, each as the
// scalar rule forms it: squared differences added in objective order, then the
// capped reciprocal of the square root.
PORTABLE_TARGET_AVX inline __m256d InverseAvx(const double* row, const double* table, std::size_t stride,
                                              int32_t dim, std::size_t k) {
  __m256d s = _mm256_setzero_pd();
  for (int32_t t = 0; t < dim; ++t) {
    const __m256d diff = _mm256_sub_pd(_mm256_set1_pd(row[t]),
                                       _mm256_loadu_pd(table + static_cast<std::size_t>(t) * stride + k));
    s = _mm256_add_pd(s, _mm256_mul_pd(diff, diff));
  }
  const __m256d d = _mm256_sqrt_pd(s);
  const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), d);
  return Select256(_mm256_cmp_pd(d, _mm256_set1_pd(1e-10), _CMP_LT_OQ), _mm256_set1_pd(1e10), inv);
}

// The same for members k and k+1.
inline __m128d InverseSse2(const double* row, const double* table, std::size_t stride, int32_t dim,
                           std::size_t k) {
  __m128d s = _mm_setzero_pd();
  for (int32_t t = 0; t < dim; ++t) {
    const __m128d diff =
        _mm_sub_pd(_mm_set1_pd(row[t]), _mm_loadu_pd(table + static_cast<std::size_t>(t) * stride + k));
    s = _mm_add_pd(s, _mm_mul_pd(diff, diff));
  }
  const __m128d d = _mm_sqrt_pd(s);
  const __m128d inv = _mm_div_pd(_mm_set1_pd(1.0), d);
  return Select128(_mm_cmplt_pd(d, _mm_set1_pd(1e-10)), _mm_set1_pd(1e10), inv);
}

PORTABLE_TARGET_AVX void WithAvx(const double* row, const double* table, std::size_t stride,
                                 int32_t dim, std::size_t count, double* out) {
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) _mm256_storeu_pd(out + k, InverseAvx(row, table, stride, dim, k));
  for (; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}

void WithSse2(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t count,
              double* out) {
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) _mm_storeu_pd(out + k, InverseSse2(row, table, stride, dim, k));
  for (; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}

PORTABLE_TARGET_AVX DensestSlot SubtractWithAvx(const double* row, const double* table, std::size_t stride,
                                                int32_t dim, std::size_t count, double* den) {
  const __m256d four = _mm256_set1_pd(4.0);
  __m256d most = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
  __m256d at = _mm256_setzero_pd(), here = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d updated = _mm256_sub_pd(_mm256_loadu_pd(den + k), InverseAvx(row, table, stride, dim, k));
    _mm256_storeu_pd(den + k, updated);
    const __m256d greater = _mm256_cmp_pd(updated, most, _CMP_GT_OQ);
    most = Select256(greater, updated, most);
    at = Select256(greater, here, at);
    here = _mm256_add_pd(here, four);
  }
  double m[4], a[4];
  _mm256_storeu_pd(m, most);
  _mm256_storeu_pd(a, at);
  return SubtractTail(row, table, stride, dim, k, count, den, CombineLanes(m, a, 4, count));
}

DensestSlot SubtractWithSse2(const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* den) {
  const __m128d two = _mm_set1_pd(2.0);
  __m128d most = _mm_set1_pd(-std::numeric_limits<double>::infinity());
  __m128d at = _mm_setzero_pd(), here = _mm_set_pd(1.0, 0.0);
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const __m128d updated = _mm_sub_pd(_mm_loadu_pd(den + k), InverseSse2(row, table, stride, dim, k));
    _mm_storeu_pd(den + k, updated);
    const __m128d greater = _mm_cmpgt_pd(updated, most);
    most = Select128(greater, updated, most);
    at = Select128(greater, here, at);
    here = _mm_add_pd(here, two);
  }
  double m[2], a[2];
  _mm_storeu_pd(m, most);
  _mm_storeu_pd(a, at);
  return SubtractTail(row, table, stride, dim, k, count, den, CombineLanes(m, a, 2, count));
}
#endif

// The scalar rule throughout, for processors without the x86 vectors.
[[maybe_unused]] void Scalar(const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}

[[maybe_unused]] DensestSlot SubtractScalar(const double* row, const double* table, std::size_t stride, int32_t dim,
                                            std::size_t count, double* den) {
  return SubtractTail(row, table, stride, dim, 0, count, den,
                      DensestSlot{-std::numeric_limits<double>::infinity(), count});
}

#if PORTABLE_X86_64
constexpr Fn kBaseline = WithSse2, kWide = WithAvx;
constexpr SubtractFn kSubtractBaseline = SubtractWithSse2, kSubtractWide = SubtractWithAvx;
#else
constexpr Fn kBaseline = Scalar, kWide = Scalar;
constexpr SubtractFn kSubtractBaseline = SubtractScalar, kSubtractWide = SubtractScalar;
#endif
}  // namespace

void InverseDistancesTo(const double* row, const double* table, std::size_t stride, int32_t dim,
                        std::size_t count, double* out) {
  InverseDistancesToUsing(ActiveInstructionSet(), row, table, stride, dim, count, out);
}

void InverseDistancesToUsing(InstructionSet isa, const double* row, const double* table, std::size_t stride,
                             int32_t dim, std::size_t count, double* out) {
  (isa == InstructionSet::Avx ? kWide : kBaseline)(row, table, stride, dim, count, out);
}

DensestSlot SubtractInverseDistancesUsing(InstructionSet isa, const double* row, const double* table,
                                          std::size_t stride, int32_t dim, std::size_t count, double* den) {
  return (isa == InstructionSet::Avx ? kSubtractWide : kSubtractBaseline)(row, table, stride, dim, count, den);
}

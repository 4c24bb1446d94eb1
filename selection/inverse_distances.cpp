// SPDX-License-Identifier: BSD-3-Clause
#include "inverse_distances.h"

#include <cmath>

#include "cpu_features.h"
#include "portable.h"
#include "selection.h"

#if PORTABLE_X86_64
#include <immintrin.h>
#endif

namespace {
using Fn = void (*)(const double*, const double*, std::size_t, int32_t, std::size_t, double*);

// The scalar rule, for the tail that does not fill a vector.
double One(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t k) {
  double s = 0.0;
  for (int32_t t = 0; t < dim; ++t) {
    const double diff = row[t] - table[static_cast<std::size_t>(t) * stride + k];
    s = s + diff * diff;
  }
  return FDen(std::sqrt(s));
}

#if PORTABLE_X86_64
PORTABLE_TARGET_AVX void WithAvx(const double* row, const double* table, std::size_t stride,
                                 int32_t dim, std::size_t count, double* out) {
  const __m256d floor = _mm256_set1_pd(1e-10), cap = _mm256_set1_pd(1e10), one = _mm256_set1_pd(1.0);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    __m256d s = _mm256_setzero_pd();
    for (int32_t t = 0; t < dim; ++t) {
      const __m256d diff = _mm256_sub_pd(_mm256_set1_pd(row[t]),
                                         _mm256_loadu_pd(table + static_cast<std::size_t>(t) * stride + k));
      s = _mm256_add_pd(s, _mm256_mul_pd(diff, diff));
    }
    const __m256d d = _mm256_sqrt_pd(s);
    const __m256d inv = _mm256_div_pd(one, d);
    _mm256_storeu_pd(out + k, _mm256_blendv_pd(inv, cap, _mm256_cmp_pd(d, floor, _CMP_LT_OQ)));
  }
  for (; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}

void WithSse2(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t count,
              double* out) {
  const __m128d floor = _mm_set1_pd(1e-10), cap = _mm_set1_pd(1e10), one = _mm_set1_pd(1.0);
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    __m128d s = _mm_setzero_pd();
    for (int32_t t = 0; t < dim; ++t) {
      const __m128d diff =
          _mm_sub_pd(_mm_set1_pd(row[t]), _mm_loadu_pd(table + static_cast<std::size_t>(t) * stride + k));
      s = _mm_add_pd(s, _mm_mul_pd(diff, diff));
    }
    const __m128d d = _mm_sqrt_pd(s);
    const __m128d inv = _mm_div_pd(one, d);
    const __m128d low = _mm_cmplt_pd(d, floor);
    _mm_storeu_pd(out + k, _mm_or_pd(_mm_and_pd(low, cap), _mm_andnot_pd(low, inv)));
  }
  for (; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}
#endif

// The scalar rule throughout, for processors without the x86 vectors.
[[maybe_unused]] void Scalar(const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = One(row, table, stride, dim, k);
}

#if PORTABLE_X86_64
constexpr Fn kBaseline = WithSse2, kWide = WithAvx;
#else
constexpr Fn kBaseline = Scalar, kWide = Scalar;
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

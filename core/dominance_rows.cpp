// SPDX-License-Identifier: BSD-3-Clause
#include "dominance_rows.h"

#include <limits>

#include "cpu_features.h"
#include "dominate.h"
#include "padding.h"

#if PORTABLE_X86_64
#include <immintrin.h>
#endif

ObjectiveTable::ObjectiveTable(const double* const* rows, std::size_t n, int32_t d)
    : dim(d), count(n), words((n + 63) / 64), stride(PaddedStride(n)), isa(ActiveInstructionSet()) {
  const std::size_t dims = d > 0 ? static_cast<std::size_t>(d) : 0;
  // Every element is written below, so the storage starts uninitialised.
  data.reset(new double[dims * stride]);
  shifted.reset(new double[dims * stride]);
  const double pad = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t t = 0; t < dims; ++t) {
    double* values = data.get() + t * stride;
    double* plus = shifted.get() + t * stride;
    for (std::size_t k = 0; k < n; ++k) {
      values[k] = rows[k][t];
      plus[k] = rows[k][t] + kEpsilon;
    }
    for (std::size_t k = n; k < stride; ++k) values[k] = plus[k] = pad;
  }
}

namespace {
using RowFn = void (*)(const ObjectiveTable&, std::size_t, std::size_t, std::size_t, const uint64_t*,
                       uint64_t*, uint64_t*);
// Entries of word w that the kernels read: 64, or in the last word up to the end of
// the table's solutions (the padding up to the stride covers the last vector).
inline std::size_t EntriesOf(const ObjectiveTable& table, std::size_t w) {
  const std::size_t left = table.count - w * 64;
  return left < 64 ? left : 64;
}

// Each objective: a no worse than b when a <= b + eps, better when a < b; a NaN
// fails every ordered comparison. The sums a + eps and b + eps come precomputed
// from the table, in double precision exactly as the scalar test forms them. D is
// the number of objectives when fixed at compile time (the row then stays in
// registers), 0 for any other count.
#if PORTABLE_X86_64
template <int D>
PORTABLE_TARGET_AVX void RowAvxFor(const ObjectiveTable& table, std::size_t member, std::size_t w0,
                                              std::size_t w1, const uint64_t* active, uint64_t* wins,
                                              uint64_t* losses) {
  const int32_t dim = D > 0 ? D : table.dim;
  constexpr int32_t kHeld = D > 0 ? D : 1;
  __m256d x[kHeld], xe[kHeld];
  const double* row = table.data.get() + member;
  const double* rowShifted = table.shifted.get() + member;
  for (int32_t t = 0; t < kHeld && t < dim; ++t) {
    x[t] = _mm256_broadcast_sd(row + static_cast<std::size_t>(t) * table.stride);
    xe[t] = _mm256_broadcast_sd(rowShifted + static_cast<std::size_t>(t) * table.stride);
  }
  const double* values = table.data.get();
  const double* shifted = table.shifted.get();
  const std::size_t stride = table.stride;
  for (std::size_t w = w0; w < w1; ++w) {
    if (active != nullptr && active[w] == 0) {
      wins[w] = losses[w] = 0;
      continue;
    }
    uint64_t a = 0, b = 0;
    const std::size_t entries = EntriesOf(table, w);
    for (std::size_t c = 0; c < entries; c += 4) {
      const std::size_t k = w * 64 + c;
      __m256d noWorseA = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), betterA = _mm256_setzero_pd();
      __m256d noWorseB = noWorseA, betterB = betterA;
      for (int32_t t = 0; t < dim; ++t) {
        const __m256d xt = D > 0 ? x[t] : _mm256_broadcast_sd(row + static_cast<std::size_t>(t) * stride);
        const __m256d xet = D > 0 ? xe[t] : _mm256_broadcast_sd(rowShifted + static_cast<std::size_t>(t) * stride);
        const std::size_t at = static_cast<std::size_t>(t) * stride + k;
        const __m256d y = _mm256_loadu_pd(values + at);
        const __m256d ye = _mm256_loadu_pd(shifted + at);
        noWorseA = _mm256_and_pd(noWorseA, _mm256_cmp_pd(xt, ye, _CMP_LE_OQ));
        betterA = _mm256_or_pd(betterA, _mm256_cmp_pd(xt, y, _CMP_LT_OQ));
        noWorseB = _mm256_and_pd(noWorseB, _mm256_cmp_pd(y, xet, _CMP_LE_OQ));
        betterB = _mm256_or_pd(betterB, _mm256_cmp_pd(y, xt, _CMP_LT_OQ));
        // With many objectives, stop once neither side of any pair is no worse:
        // the flags only fall, so no further objective can make a win.
        if (D == 0 && (t & 7) == 7 && _mm256_movemask_pd(_mm256_or_pd(noWorseA, noWorseB)) == 0) break;
      }
      const __m256d winsA = _mm256_and_pd(noWorseA, betterA);
      const __m256d winsB = _mm256_andnot_pd(winsA, _mm256_and_pd(noWorseB, betterB));
      a |= static_cast<uint64_t>(_mm256_movemask_pd(winsA)) << c;
      b |= static_cast<uint64_t>(_mm256_movemask_pd(winsB)) << c;
    }
    wins[w] = a;
    losses[w] = b;
  }
}

PORTABLE_TARGET_AVX void RowAvx(const ObjectiveTable& table, std::size_t member, std::size_t w0,
                                           std::size_t w1, const uint64_t* active, uint64_t* wins,
                                           uint64_t* losses) {
  switch (table.dim) {
    case 1: return RowAvxFor<1>(table, member, w0, w1, active, wins, losses);
    case 2: return RowAvxFor<2>(table, member, w0, w1, active, wins, losses);
    case 3: return RowAvxFor<3>(table, member, w0, w1, active, wins, losses);
    case 4: return RowAvxFor<4>(table, member, w0, w1, active, wins, losses);
    case 5: return RowAvxFor<5>(table, member, w0, w1, active, wins, losses);
    case 6: return RowAvxFor<6>(table, member, w0, w1, active, wins, losses);
    case 7: return RowAvxFor<7>(table, member, w0, w1, active, wins, losses);
    case 8: return RowAvxFor<8>(table, member, w0, w1, active, wins, losses);
    case 9: return RowAvxFor<9>(table, member, w0, w1, active, wins, losses);
    case 10: return RowAvxFor<10>(table, member, w0, w1, active, wins, losses);
    case 12: return RowAvxFor<12>(table, member, w0, w1, active, wins, losses);
    case 15: return RowAvxFor<15>(table, member, w0, w1, active, wins, losses);
    default: return RowAvxFor<0>(table, member, w0, w1, active, wins, losses);
  }
}

void RowSse2(const ObjectiveTable& table, std::size_t member, std::size_t w0, std::size_t w1,
             const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  const int32_t dim = table.dim;
  const double* values = table.data.get();
  const double* shifted = table.shifted.get();
  const double* row = values + member;
  const double* rowShifted = shifted + member;
  for (std::size_t w = w0; w < w1; ++w) {
    if (active != nullptr && active[w] == 0) {
      wins[w] = losses[w] = 0;
      continue;
    }
    uint64_t a = 0, b = 0;
    const std::size_t entries = EntriesOf(table, w);
    for (std::size_t c = 0; c < entries; c += 2) {
      const std::size_t k = w * 64 + c;
      __m128d noWorseA = _mm_castsi128_pd(_mm_set1_epi64x(-1)), betterA = _mm_setzero_pd();
      __m128d noWorseB = noWorseA, betterB = betterA;
      for (int32_t t = 0; t < dim; ++t) {
        const __m128d x = _mm_set1_pd(row[static_cast<std::size_t>(t) * table.stride]);
        const __m128d xe = _mm_set1_pd(rowShifted[static_cast<std::size_t>(t) * table.stride]);
        const std::size_t at = static_cast<std::size_t>(t) * table.stride + k;
        const __m128d y = _mm_loadu_pd(values + at);
        const __m128d ye = _mm_loadu_pd(shifted + at);
        noWorseA = _mm_and_pd(noWorseA, _mm_cmple_pd(x, ye));
        betterA = _mm_or_pd(betterA, _mm_cmplt_pd(x, y));
        noWorseB = _mm_and_pd(noWorseB, _mm_cmple_pd(y, xe));
        betterB = _mm_or_pd(betterB, _mm_cmplt_pd(y, x));
        if ((t & 7) == 7 && _mm_movemask_pd(_mm_or_pd(noWorseA, noWorseB)) == 0) break;  // as in RowAvxFor
      }
      const __m128d winsA = _mm_and_pd(noWorseA, betterA);
      const __m128d winsB = _mm_andnot_pd(winsA, _mm_and_pd(noWorseB, betterB));
      a |= static_cast<uint64_t>(_mm_movemask_pd(winsA)) << c;
      b |= static_cast<uint64_t>(_mm_movemask_pd(winsB)) << c;
    }
    wins[w] = a;
    losses[w] = b;
  }
}
#endif

// The same rule one solution at a time, for processors without the x86 vectors
// (compiled everywhere, run off x86-64).
[[maybe_unused]] void RowScalar(const ObjectiveTable& table, std::size_t member, std::size_t w0,
                                std::size_t w1, const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  const int32_t dim = table.dim;
  const std::size_t stride = table.stride;
  const double* values = table.data.get();
  const double* shifted = table.shifted.get();
  const double* row = values + member;
  const double* rowShifted = shifted + member;
  for (std::size_t w = w0; w < w1; ++w) {
    if (active != nullptr && active[w] == 0) {
      wins[w] = losses[w] = 0;
      continue;
    }
    uint64_t a = 0, b = 0;
    const std::size_t entries = EntriesOf(table, w);
    for (std::size_t c = 0; c < entries; ++c) {
      const std::size_t k = w * 64 + c;
      bool noWorseA = true, betterA = false, noWorseB = true, betterB = false;
      for (int32_t t = 0; t < dim; ++t) {
        const std::size_t at = static_cast<std::size_t>(t) * stride;
        const double x = row[at], xe = rowShifted[at], y = values[at + k], ye = shifted[at + k];
        noWorseA = noWorseA && x <= ye;
        betterA = betterA || x < y;
        noWorseB = noWorseB && y <= xe;
        betterB = betterB || y < x;
        if (!noWorseA && !noWorseB) break;  // no further objective can make a win
      }
      const bool winsA = noWorseA && betterA;
      const bool winsB = !winsA && noWorseB && betterB;
      a |= static_cast<uint64_t>(winsA) << c;
      b |= static_cast<uint64_t>(winsB) << c;
    }
    wins[w] = a;
    losses[w] = b;
  }
}

#if PORTABLE_X86_64
constexpr RowFn kBaseline = RowSse2, kWide = RowAvx;
#else
constexpr RowFn kBaseline = RowScalar, kWide = RowScalar;
#endif

}  // namespace

void DominateRowAgainst(const ObjectiveTable& table, std::size_t member, std::size_t w0, std::size_t w1,
                        const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  DominateRowAgainstUsing(table.isa, table, member, w0, w1, active, wins, losses);
}

void DominateRowAgainstUsing(InstructionSet isa, const ObjectiveTable& table, std::size_t member, std::size_t w0,
                             std::size_t w1, const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  (isa == InstructionSet::Avx ? kWide : kBaseline)(table, member, w0, w1, active, wins, losses);
}

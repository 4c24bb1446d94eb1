// SPDX-License-Identifier: BSD-3-Clause
#include "dominance_rows.h"

#include <limits>
#include <utility>

#include "dominate.h"
#include "lanes.h"
#include "padding.h"

namespace velkor {

ObjectiveTable::ObjectiveTable(const double* const* rows, std::size_t n, int32_t d, InstructionSet set)
    : dim(d), count(n), words((n + 63) / 64), stride(PaddedStride(n)), isa(set) {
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
// Entries of word w that the kernels read: 64, or in the last word up to the end of
// the table's solutions (the padding up to the stride covers the last vector).
inline std::size_t EntriesOf(const ObjectiveTable& table, std::size_t w) {
  const std::size_t left = table.count - w * 64;
  return left < 64 ? left : 64;
}

// The L::kWidth doubles of one objective from solution k on, with `left` entries of
// the objective's stride from k. Strides are multiples of 4 (core/padding.h), so
// only lanes wider than 4 can pass the stride, in the last vector: that one is
// loaded in part, its other lanes NaN as the padding is.
template <typename L>
PORTABLE_ALWAYS_INLINE typename L::Value LoadColumns(const double* p, std::size_t left) {
  if constexpr (L::kWidth > 4) {
    if (left < L::kWidth) return L::LoadFirst(p, left);
  }
  return L::Load(p);
}

// The word loop, L::kWidth solutions at a time. In each objective the member is no
// worse than solution k when x <= y + eps and better when x < y, and the same the
// other way round; the sums x + eps and y + eps come precomputed from the table, in
// double precision exactly as the scalar test forms them, and a NaN fails every
// comparison. D is the number of objectives when fixed at compile time (the
// member's row then stays in registers), 0 for any other count.
template <typename L, int D>
PORTABLE_ALWAYS_INLINE void RowFor(const ObjectiveTable& table, std::size_t member, std::size_t w0, std::size_t w1,
            const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  const int32_t dim = D > 0 ? D : table.dim;
  const std::size_t stride = table.stride;
  const double* values = table.data.get();
  const double* shifted = table.shifted.get();
  const double* row = values + member;
  const double* rowShifted = shifted + member;
  constexpr int32_t kHeld = D > 0 ? D : 1;
  Value x[kHeld], xe[kHeld];
  for (int32_t t = 0; t < kHeld && t < dim; ++t) {
    x[t] = L::Set(row[static_cast<std::size_t>(t) * stride]);
    xe[t] = L::Set(rowShifted[static_cast<std::size_t>(t) * stride]);
  }
  for (std::size_t w = w0; w < w1; ++w) {
    if (active != nullptr && active[w] == 0) {
      wins[w] = losses[w] = 0;
      continue;
    }
    uint64_t a = 0, b = 0;
    const std::size_t entries = EntriesOf(table, w);
    for (std::size_t c = 0; c < entries; c += L::kWidth) {
      const std::size_t k = w * 64 + c;
      // Better in some objective is not "not better in every one"; the flags only
      // fall, each an and with one comparison (one masked compare with AVX-512).
      // Even and odd objectives fall in flags of their own, joined at the end, so
      // that the chains of dependent operations are half as long.
      const Mask all = L::AllTrue();
      Mask noWorseA[2] = {all, all}, notBetterA[2] = {all, all}, noWorseB[2] = {all, all},
           notBetterB[2] = {all, all};
      for (int32_t t = 0; t < dim; ++t) {
        const std::size_t at = static_cast<std::size_t>(t) * stride;
        const Value xt = D > 0 ? x[t] : L::Set(row[at]);
        const Value xet = D > 0 ? xe[t] : L::Set(rowShifted[at]);
        const Value y = LoadColumns<L>(values + at + k, stride - k);
        const Value ye = LoadColumns<L>(shifted + at + k, stride - k);
        const int32_t h = t & 1;
        noWorseA[h] = L::LessEqualAnd(noWorseA[h], xt, ye);
        notBetterA[h] = L::NotLessAnd(notBetterA[h], xt, y);
        noWorseB[h] = L::LessEqualAnd(noWorseB[h], y, xet);
        notBetterB[h] = L::NotLessAnd(notBetterB[h], y, xt);
        // Stop once neither side of any pair is no worse: the flags only fall, so no
        // later objective can make a win. One lane checks after every objective,
        // vectors after every eighth and only in the general loop (with the count
        // fixed, the objective loop is unrolled without the check).
        const bool check = L::kWidth == 1 || (D == 0 && (t & 7) == 7);
        if (check && L::Bits(L::Or(L::And(noWorseA[0], noWorseA[1]), L::And(noWorseB[0], noWorseB[1]))) == 0)
          break;
      }
      const Mask winsA = L::AndNot(L::And(notBetterA[0], notBetterA[1]), L::And(noWorseA[0], noWorseA[1]));
      const Mask winsB =
          L::AndNot(winsA, L::AndNot(L::And(notBetterB[0], notBetterB[1]), L::And(noWorseB[0], noWorseB[1])));
      a |= static_cast<uint64_t>(L::Bits(winsA)) << c;
      b |= static_cast<uint64_t>(L::Bits(winsB)) << c;
    }
    wins[w] = a;
    losses[w] = b;
  }
}

// The objective counts the word loop is compiled for; any other runs the general
// loop (D = 0).
using FixedCounts = std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15>;

// The word loop for the table's objective count.
struct RowKernel {
  template <typename L, int... D>
  PORTABLE_ALWAYS_INLINE static void RunFor(std::integer_sequence<int, D...>, const ObjectiveTable& t, std::size_t member, std::size_t w0,
                     std::size_t w1, const uint64_t* active, uint64_t* wins, uint64_t* losses) {
    // The loop compiled for the table's count, if one of D is; else the general one.
    const bool fixed = ((t.dim == D && (RowFor<L, D>(t, member, w0, w1, active, wins, losses), true)) || ...);
    if (!fixed) RowFor<L, 0>(t, member, w0, w1, active, wins, losses);
  }
  template <typename L>
  PORTABLE_ALWAYS_INLINE static void Run(const ObjectiveTable& t, std::size_t member, std::size_t w0, std::size_t w1,
                  const uint64_t* active, uint64_t* wins, uint64_t* losses) {
    RunFor<L>(FixedCounts{}, t, member, w0, w1, active, wins, losses);
  }
};
}  // namespace

void DominateRowAgainst(const ObjectiveTable& table, std::size_t member, std::size_t w0, std::size_t w1,
                        const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  DominateRowAgainstUsing(table.isa, table, member, w0, w1, active, wins, losses);
}

void DominateRowAgainstUsing(InstructionSet isa, const ObjectiveTable& table, std::size_t member, std::size_t w0,
                             std::size_t w1, const uint64_t* active, uint64_t* wins, uint64_t* losses) {
  WithLanes<RowKernel>(isa, table, member, w0, w1, active, wins, losses);
}
}  // namespace velkor

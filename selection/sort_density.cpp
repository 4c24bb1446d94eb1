#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "interrupt.h"
#include "inverse_distances.h"
#include "padding.h"
#include "population.h"
#include "selection.h"

namespace {
// Rows handled together by the density sums; their running sums are independent, so
// the processor can overlap them.
constexpr std::size_t kBlock = 8;

// Objectives of the members from k on; without objectives the table is empty and
// there is nothing to point into.
const double* From(const std::vector<double>& table, std::size_t k) {
  return table.empty() ? nullptr : table.data() + k;
}

// Density of every member: its inverse distances to the others, added in ascending
// order of the other member, starting from 0.0. Pairs are visited a block of rows at
// a time; within that, each member still receives its terms in ascending order.
// table is objective-major with the given stride; rows are the members' F rows.
std::vector<double> Densities(InstructionSet isa, const double* const* rows, const std::vector<double>& table,
                              std::size_t n, std::size_t stride, int32_t dim) {
  std::vector<double> denV(n, 0.0);
  std::vector<double> buffer(kBlock * n);
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    CheckInterrupt();  // between blocks of rows
    const std::size_t rowsHere = std::min(kBlock, n - j0);
    // Pairs inside the block, row by row.
    for (std::size_t r = 0; r < rowsHere; ++r) {
      InverseDistancesToUsing(isa, rows[j0 + r], From(table, j0 + r + 1), stride, dim, rowsHere - r - 1,
                              buffer.data());
      for (std::size_t q = r + 1; q < rowsHere; ++q) {
        const double v = buffer[q - r - 1];
        denV[j0 + r] = denV[j0 + r] + v;
        denV[j0 + q] = denV[j0 + q] + v;
      }
    }
    // Pairs with every later member.
    const std::size_t after = j0 + rowsHere, rest = n - after;
    if (rest == 0) continue;
    for (std::size_t r = 0; r < rowsHere; ++r)
      InverseDistancesToUsing(isa, rows[j0 + r], From(table, after), stride, dim, rest, buffer.data() + r * n);
    if (rowsHere == kBlock) {
      double a0 = denV[j0], a1 = denV[j0 + 1], a2 = denV[j0 + 2], a3 = denV[j0 + 3];
      double a4 = denV[j0 + 4], a5 = denV[j0 + 5], a6 = denV[j0 + 6], a7 = denV[j0 + 7];
      const double *b0 = buffer.data(), *b1 = b0 + n, *b2 = b1 + n, *b3 = b2 + n;
      const double *b4 = b3 + n, *b5 = b4 + n, *b6 = b5 + n, *b7 = b6 + n;
      for (std::size_t k = 0; k < rest; ++k) {
        a0 = a0 + b0[k], a1 = a1 + b1[k], a2 = a2 + b2[k], a3 = a3 + b3[k];
        a4 = a4 + b4[k], a5 = a5 + b5[k], a6 = a6 + b6[k], a7 = a7 + b7[k];
      }
      denV[j0] = a0, denV[j0 + 1] = a1, denV[j0 + 2] = a2, denV[j0 + 3] = a3;
      denV[j0 + 4] = a4, denV[j0 + 5] = a5, denV[j0 + 6] = a6, denV[j0 + 7] = a7;
    } else {
      for (std::size_t r = 0; r < rowsHere; ++r) {
        double a = denV[j0 + r];
        for (std::size_t k = 0; k < rest; ++k) a = a + buffer[r * n + k];
        denV[j0 + r] = a;
      }
    }
    // The later members receive the block's rows in row order.
    for (std::size_t r = 0; r < rowsHere; ++r) {
      const double* b = buffer.data() + r * n;
      double* d = denV.data() + after;
      for (std::size_t k = 0; k < rest; ++k) d[k] = d[k] + b[k];
    }
  }
  return denV;
}

// The slot to remove: scanning from the first kept slot `from`, a later slot
// replaces the candidate only when its density is strictly greater. That is the
// first slot holding the largest non-NaN density, or `from` itself when its
// density is NaN. Removed slots hold -inf or NaN and so are never chosen. Two
// vectorised passes: the maximum (maxpd keeps the running maximum when the new
// value is NaN), then its first slot.
std::size_t Densest(const std::vector<double>& denV, std::size_t from, std::size_t slots) {
  const double* d = denV.data();
  if (std::isnan(d[from])) return from;
  __m128d top = _mm_set1_pd(d[from]);
  std::size_t s = from + 1;
  for (; s + 2 <= slots; s += 2) top = _mm_max_pd(_mm_loadu_pd(d + s), top);
  double pair[2];
  _mm_storeu_pd(pair, top);
  double most = pair[0] > pair[1] ? pair[0] : pair[1];
  for (; s < slots; ++s)
    if (d[s] > most) most = d[s];
  s = from;
  const __m128d wanted = _mm_set1_pd(most);
  for (; s + 2 <= slots; s += 2) {
    const int hit = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(d + s), wanted));
    if (hit != 0) return s + ((hit & 1) ? 0 : 1);
  }
  while (!(d[s] == most)) ++s;
  return s;
}

// Removes `removals` members one at a time, the kept member of largest density
// first (the first of equals; a NaN neither displaces nor is displaced), taking the
// removed member's inverse distances off every other density. The kept members live
// in slots, in ascending member order; a removed member's slot stays, with density
// -inf (which, like the NaN it may turn into, never displaces anything), until
// enough have gathered to close the gaps. Returns keepV: 1 kept, 0 removed.
std::vector<int32_t> RemoveDensest(InstructionSet isa, const double* const* rows, std::vector<double> table,
                                   std::vector<double> denV, std::size_t n, std::size_t stride, int32_t dim,
                                   int32_t removals) {
  const std::size_t dims = dim > 0 ? static_cast<std::size_t>(dim) : 0;
  std::vector<int32_t> keepV(n, 1);
  std::vector<int32_t> member(n);
  for (std::size_t s = 0; s < n; ++s) member[s] = static_cast<int32_t>(s);
  std::vector<double> buffer(n);
  std::size_t slots = n, removed = 0, firstKept = 0;
  for (int32_t r = 0; r < removals; ++r) {
    CheckInterrupt();  // between removals
    while (keepV[member[firstKept]] <= 0) ++firstKept;
    const std::size_t h = Densest(denV, firstKept, slots);
    keepV[member[h]] = 0;
    ++removed;
    InverseDistancesToUsing(isa, rows[member[h]], table.data(), stride, dim, slots, buffer.data());
    for (std::size_t s = 0; s < slots; ++s) denV[s] = denV[s] - buffer[s];
    denV[h] = -std::numeric_limits<double>::infinity();
    if (removed * 4 > slots) {
      // Close the gaps: every array moves forward, in place, in ascending order.
      std::size_t kept = 0;
      for (std::size_t s = 0; s < slots; ++s) kept += keepV[member[s]] > 0;
      const std::size_t narrower = PaddedStride(kept);
      for (std::size_t t = 0; t < dims; ++t) {
        std::size_t to = 0;
        for (std::size_t s = 0; s < slots; ++s)
          if (keepV[member[s]] > 0) table[t * narrower + to++] = table[t * stride + s];
      }
      stride = narrower;
      std::size_t to = 0;
      for (std::size_t s = 0; s < slots; ++s)
        if (keepV[member[s]] > 0) {
          denV[to] = denV[s];
          member[to++] = member[s];
        }
      slots = kept;
      removed = 0;
      firstKept = 0;
      if (slots == 0) break;
    }
  }
  return keepV;
}
}  // namespace

void SortDensity(int32_t first, int32_t last) {
  // The front reaches one past the cut, or one of its places remains: cut by position.
  if (SData == last) return;
  if (SData - 1 == first) return;
  const int32_t n = last - first + 1;
  // Never more removals than members; a front that fits loses nothing and, since
  // nothing then moves, needs no densities either.
  const int32_t removals = std::min(last + 1 - SData, n);
  if (removals <= 0) return;

  const std::size_t count = static_cast<std::size_t>(n);
  const int32_t dim = FDim > 0 ? FDim : 0;
  const double* const* rows = pF.data() + first;
  const std::size_t stride = PaddedStride(count);
  std::vector<double> table(static_cast<std::size_t>(dim) * stride);
  for (std::size_t m = 0; m < count; ++m)
    for (std::size_t t = 0; t < static_cast<std::size_t>(dim); ++t) table[t * stride + m] = rows[m][t];
  // One instruction set for the whole call (VELKOR_SIMD is read once here).
  const InstructionSet isa = ActiveInstructionSet();
  std::vector<double> denV = Densities(isa, rows, table, count, stride, dim);
  std::vector<int32_t> keepV =
      RemoveDensest(isa, rows, std::move(table), std::move(denV), count, stride, dim, removals);

  // Gather the kept members below the cut: removed members found low are exchanged
  // with kept members found high, lowest gap with highest kept member. V moves with
  // its rows.
  int32_t i = first, j = last;
  while (i < j) {
    while (i <= last && keepV[i - first] > 0) ++i;
    while (j >= first && keepV[j - first] <= 0) --j;
    if (i < j) {
      std::swap(keepV[i - first], keepV[j - first]);
      SwapRows(i, j);
      ++i;
      --j;
    }
  }
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "population.h"
#include "selection.h"

namespace {
// Inverse distance of the F rows a and b: the squared differences summed in
// objective order, each operation rounded on its own, then the square root. The sign
// of each difference vanishes in the square, so either order of a and b gives the
// same bits.
double InverseDistance(const double* a, const double* b) {
  double s = 0.0;
  for (int32_t t = 0; t < FDim; ++t) {
    const double diff = a[t] - b[t];
    s = s + diff * diff;
  }
  return FDen(std::sqrt(s));
}

// Index into kept of the member to remove: the first kept member, replaced only by
// a later one of strictly greater density (so a NaN neither displaces nor is
// displaced).
std::size_t Densest(const std::vector<int32_t>& kept, const std::vector<double>& denV) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kept.size(); ++i)
    if (denV[kept[i]] > denV[kept[best]]) best = i;
  return best;
}
}  // namespace

void SortDensity(int32_t first, int32_t last) {
  // The front reaches one past the cut, or one of its places remains: cut by position.
  if (SData == last) return;
  if (SData - 1 == first) return;
  const int32_t n = last - first + 1;
  const double* const* row = pF.data() + first;
  // Never more removals than members; a front that fits loses nothing and, since
  // nothing then moves, needs no densities either.
  const int32_t removals = std::min(last + 1 - SData, n);
  if (removals <= 0) return;

  // Density of each member: its inverse distances to the others, added in ascending
  // order of the other member. The pair loop below adds in exactly that order.
  std::vector<double> denV(static_cast<std::size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = j + 1; k < n; ++k) {
      const double v = InverseDistance(row[j], row[k]);
      denV[j] = denV[j] + v;
      denV[k] = denV[k] + v;
    }
  }

  // Remove the densest kept member, then take its inverse distances off the others
  // (recomputed, bit for bit what they were).
  std::vector<int32_t> keepV(static_cast<std::size_t>(n), 1);
  std::vector<int32_t> kept(static_cast<std::size_t>(n));
  for (int32_t m = 0; m < n; ++m) kept[m] = m;
  for (int32_t r = 0; r < removals; ++r) {
    const std::size_t at = Densest(kept, denV);
    const int32_t h = kept[at];
    keepV[h] = 0;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
    for (int32_t l : kept) denV[l] = denV[l] - InverseDistance(row[l], row[h]);
  }

  // Gather the kept members below the cut: removed members found low are exchanged
  // with kept members found high, lowest gap with highest kept member.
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

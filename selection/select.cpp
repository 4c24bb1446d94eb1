// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>

#include "padding.h"
#include "population.h"
#include "selection.h"

namespace velkor {

void Select() {
  SortFeasible();
  if (FData + FailedData <= SData) return;
  SortRank();
  // Every front fits: the places left go to the front of failed evaluations, by
  // position.
  if (FData <= SData) return;
  // The critical front: the run of equal ranks that holds position SData - 1 (the
  // first front when SData is 0).
  int32_t b = 1;
  while (b < FData && rankV[b] == rankV[0]) ++b;
  int32_t first = 0, last = b - 1;
  while (last < SData - 1) {
    first = b;
    int32_t e = b + 1;
    while (e < FData && rankV[e] == rankV[b]) ++e;
    last = e - 1;
    b = e;
  }
  SortDensity(first, last);
}

std::size_t SelectionWorkingBytes(int32_t n, int32_t fdim) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t dims = fdim > 0 ? static_cast<std::size_t>(fdim) : 0;
  const std::size_t words = (count + 63) / 64;
  const std::size_t table = count > 1 ? dims * PaddedStride(count) * sizeof(double) : 0;
  // The store and the ranks, through the whole call.
  const std::size_t store = count * 28;
  // The ranking: one bit per ordered pair, the objective table twice (values and
  // values + tolerance), the counts, the calling thread's rows of the block test, the
  // fronts' lists.
  const std::size_t ranking = words * count * sizeof(uint64_t) + 2 * table + count * 28 + words * 32;
  // The thinning of a front of up to n: one copy of the table, the densities, the
  // marks and slots, and a tile of a block of rows of inverse distances.
  const std::size_t thinning = table + count * 24 + 8 * std::min<std::size_t>(count, 512) * sizeof(double);
  // The order by rank: keys, orders, counting trees and the reordered copies.
  const std::size_t ordering = count * 48;
  return store + std::max(ranking, std::max(thinning, ordering));
}
}  // namespace velkor

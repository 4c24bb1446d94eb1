// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <stdexcept>

#include "budget.h"
#include "padding.h"
#include "parallel.h"
#include "selection.h"

namespace velkor {

void Select(SelectionState& s) {
  // No survivors: nothing to order or rank.
  if (s.SData == 0) return;
  SortFeasible(s);
  if (s.FData + s.FailedData <= s.SData) return;
  SortRank(s);
  // Every front fits: the places left go to the front of failed evaluations, by
  // position.
  if (s.FData <= s.SData) return;
  // The critical front: the run of equal ranks that holds position SData - 1 (the
  // first front when SData is 0).
  const std::vector<int32_t>& rankV = s.rankV;
  int32_t b = 1;
  while (b < s.FData && rankV[b] == rankV[0]) ++b;
  int32_t first = 0, last = b - 1;
  while (last < s.SData - 1) {
    first = b;
    int32_t e = b + 1;
    while (e < s.FData && rankV[e] == rankV[b]) ++e;
    last = e - 1;
    b = e;
  }
  SortDensity(s, first, last);
}

std::vector<int32_t> SelectSurvivors(const PopulationView& view, int32_t N, const Settings& settings,
                                     InterruptPoll poll) {
  CheckView(view, "SelectSurvivors");
  if (N < 0) throw std::invalid_argument("SelectSurvivors: N is negative");
  Call call(settings, poll);
  std::vector<int32_t> survivors;
  auto work = [&] {
    survivors.clear();
    SelectionState s(call);
    s.store.Load(view);
    s.SData = std::min(N, view.n);
    Select(s);
    survivors.assign(s.store.pInput.begin(), s.store.pInput.begin() + s.SData);
  };
  RunAloneIfOutOfMemory(call, work);
  return survivors;
}

std::size_t RankingWorkingBytes(int32_t m, int32_t fdim, bool stored) {
  const std::size_t count = m > 0 ? static_cast<std::size_t>(m) : 0;
  const std::size_t dims = fdim > 0 ? static_cast<std::size_t>(fdim) : 0;
  const std::size_t words = (count + 63) / 64;
  const std::size_t table = count > 1 ? dims * PaddedStride(count) * sizeof(double) : 0;
  // The objective table twice (values and values + tolerance), the counts, the
  // fronts' lists, the calling thread's rows of the block test and the unranked and
  // least counts per word; stored, one bit per ordered pair besides.
  const std::size_t common = 2 * table + count * 28 + words * 48;
  return common + (stored ? words * count * sizeof(uint64_t) : 0);
}

std::size_t SelectionWorkingBytes(int32_t n, int32_t fdim, const Settings& settings) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t dims = fdim > 0 ? static_cast<std::size_t>(fdim) : 0;
  const std::size_t table = count > 1 ? dims * PaddedStride(count) * sizeof(double) : 0;
  // The store and the ranks, through the whole call.
  const std::size_t store = count * 24;
  const std::size_t ranking =
      RankingWorkingBytes(n, fdim, FitsWorkingStorage(settings, RankingWorkingBytes(n, fdim, true)));
  // The thinning of a front of up to n: one copy of the table, the densities, the
  // marks and slots, and a tile of a block of rows of inverse distances.
  const std::size_t thinning = table + count * 24 + 8 * std::min<std::size_t>(count, 512) * sizeof(double);
  // The order by rank: keys, orders, counting trees and the reordered copies.
  const std::size_t ordering = count * 48;
  return store + std::max(ranking, std::max(thinning, ordering));
}
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
#include <cmath>
#include <numeric>
#include <vector>

#include "exchange_order.h"
#include "feasibility.h"
#include "selection.h"

namespace velkor {

namespace {
// Order of the feasibility sort: ascending V, a NaN above every number and equal to
// another NaN, so that solutions with an unknown violation go last.
bool VLess(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

// Moves the solutions with a NaN objective among positions 0 .. feasible-1 behind
// the others, each group in the order it had, and returns how many stay in front.
// O(feasible * FDim); raises std::bad_alloc when the new order cannot be obtained.
int32_t MoveFailedBehind(PopulationStore& store, int32_t feasible) {
  int32_t p = 0;
  while (p < feasible && !HasNaNObjective(store.pF[p], store.FDim)) ++p;
  if (p == feasible) return feasible;  // the common case: nothing moves
  std::vector<int32_t> order(static_cast<std::size_t>(p));
  std::iota(order.begin(), order.end(), 0);
  std::vector<int32_t> failed;
  for (; p < feasible; ++p) (HasNaNObjective(store.pF[p], store.FDim) ? failed : order).push_back(p);
  const int32_t kept = static_cast<int32_t>(order.size());
  order.insert(order.end(), failed.begin(), failed.end());
  store.PermutePositions(order);
  return kept;
}
}  // namespace

void SortFeasible(SelectionState& s) {
  PopulationStore& store = s.store;
  s.FData = 0;
  s.FailedData = 0;
  if (store.NData <= 0) return;
  const std::vector<double> keys(store.pV.begin(), store.pV.begin() + store.NData);
  store.PermutePositions(ExchangeSortOrder(keys, VLess));
  int32_t feasible = 0;
  while (feasible < store.NData && store.pV[feasible] < kFeasibleBound) ++feasible;
  s.FData = MoveFailedBehind(store, feasible);
  s.FailedData = feasible - s.FData;
}
}  // namespace velkor

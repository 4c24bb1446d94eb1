// SPDX-License-Identifier: BSD-3-Clause
#include <cmath>

#include "exchange_order.h"
#include "feasibility.h"
#include "population.h"
#include "selection.h"

namespace velkor {

int32_t FData = 0;

namespace {
// Order of the feasibility sort: ascending V, a NaN above every number and equal to
// another NaN, so that solutions with an unknown violation go last.
bool VLess(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }
}  // namespace

void SortFeasible() {
  FData = 0;
  if (NData <= 0) return;
  const std::vector<double> keys(pV.begin(), pV.begin() + NData);
  PermutePositions(ExchangeSortOrder(keys, VLess));
  while (FData < NData && pV[FData] < kFeasibleBound) ++FData;
}
}  // namespace velkor

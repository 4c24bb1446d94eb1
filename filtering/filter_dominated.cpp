#include "filtering.h"

#include "dominate.h"
#include "population.h"

std::vector<int32_t> existV;

void FilterDominated() {
  existV.assign(static_cast<std::size_t>(NData > 0 ? NData : 0), 0);
  SData = 0;
  if (NData < 1) return;
  // A NaN V is an unknown violation and counts as infeasible, as V > 1e-5 does.
  for (int32_t i = 0; i < NData; ++i) existV[i] = pV[i] <= kEpsilon ? 1 : 0;
  for (int32_t j = 0; j < NData; ++j) {
    if (existV[j] <= 0) continue;
    for (int32_t k = j + 1; k < NData; ++k) {
      if (existV[k] <= 0 || FDim <= 0) continue;
      const int32_t r = Dominate(j, k);
      if (r == 1) existV[k] = 0;
      else if (r == -1) existV[j] = 0;
    }
  }
  for (int32_t i = 0; i < NData; ++i) SData += existV[i] > 0;
}

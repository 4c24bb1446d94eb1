#include "population.h"
#include "selection.h"

void Select() {
  SortFeasible();
  if (FData <= SData) return;
  SortRank();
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

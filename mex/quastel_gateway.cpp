// SPDX-License-Identifier: BSD-3-Clause
// Quastel(F, X, V) -> [F2, X2, V2]: the feasible solutions that survive one pairwise
// dominance pass, in input order.
#include "filtering.h"
#include "gateway.h"

namespace {
constexpr const char* kModule = "Quastel";
}  // namespace

extern "C" MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3) RaiseError(kModule, "nrhs", "Three input required.");
  if (nlhs != 3) RaiseError(kModule, "nlhs", "Three output arguments");
  ReadPopulationInputs(kModule, prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  WarnIfTransposed(kModule, prhs[IN_F], prhs[IN_V], "Quastel(F.', X.', V.')");

  const double* F = mxGetPr(prhs[IN_F]);
  const double* X = mxGetPr(prhs[IN_X]);
  const double* V = mxGetPr(prhs[IN_V]);
  RunOrRaise(kModule, FilterWorkingBytes(NData, FDim), [&] {
    LoadPopulation(F, X, V);
    FilterDominated();
  });
  WritePositions(plhs, SurvivorPositions());
  FreePopulation();
}

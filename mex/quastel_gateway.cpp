// SPDX-License-Identifier: BSD-3-Clause
// Quastel(F, X, V) -> [F2, X2, V2]: the feasible solutions that survive one pairwise
// dominance pass, in input order.
#include "feasibility.h"
#include "filtering.h"
#include "gateway.h"

namespace velkor {
namespace {
constexpr const char* kModule = "Quastel";
// The call with transposed inputs, which the transposed-input warning shows.
constexpr const char* kTransposedCall = "Quastel(F.', X.', V.')";
}  // namespace
}  // namespace velkor

extern "C" MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace velkor;
  if (nrhs != 3) RaiseError(kModule, "nrhs", "Three input required.");
  if (nlhs != 3) RaiseError(kModule, "nlhs", "Three output arguments");
  const PopulationShape shape = ReadPopulationInputs(kModule, prhs[IN_F], prhs[IN_X], prhs[IN_V], kTransposedCall);
  WarnAboutShapes(kModule, prhs[IN_F], prhs[IN_V], shape.n, kTransposedCall);

  const InputData in = ReadInputData(prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  WarnAboutNaNObjectives(kModule, shape, in, true, kQuastelFailedFate);
  int32_t count = 0;
  RunOrRaise(kModule, shape.n, [&] { return FilterWorkingBytes(shape.n, shape.fdim); }, nullptr, [&] {
    LoadInputs(shape, in);
    FilterDominated();
    count = SData;
    FreePopulation();
  });
  // The survivors' count is known only after the pass, so the outputs are made
  // now, with the store released and this call's sizes. The store's rows were the
  // input columns themselves, so the survivors are copied from the inputs, at the
  // positions that the pass keeps in the module's persistent array: only a call
  // made inside a host call could change them, and the host runs user code only in
  // a creation that fails, which does not return.
  const OutputData out = CreateOutputs(plhs, shape, count);
  CopyInputColumns(out, shape, in, SurvivorPositions());
}

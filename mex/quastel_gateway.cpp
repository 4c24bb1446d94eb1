// SPDX-License-Identifier: BSD-3-Clause
// Quastel(F, X, V) -> [F2, X2, V2]: the feasible solutions that survive one pairwise
// dominance pass, in input order.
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
  WarnAboutValues(kModule, shape, in, kQuastelFates);
  const Settings settings = ReadSettings();
  RunThenCopyOut(
      kModule, plhs, shape, in, static_cast<std::size_t>(shape.n), [&] { return FilterWorkingBytes(shape.n, shape.fdim); },
      [&](InterruptPoll poll) { return FilterDominated(ViewOf(shape, in), settings, poll); });
}

// SPDX-License-Identifier: BSD-3-Clause
// Velkor(F, X, V, N) -> [F2, X2, V2]: N survivors, feasible first, then by
// non-dominated front, the front at the cut thinned by density.
#include <cmath>

#include "gateway.h"
#include "messages.h"
#include "selection.h"

namespace velkor {
namespace {
constexpr const char* kModule = "Velkor";
// The call with transposed inputs, which the transposed-input warning shows.
constexpr const char* kTransposedCall = "Velkor(F.', X.', V.', N)";

// Reads N, truncated toward zero, raising unless it is a finite number whose
// truncation lies in 0 .. 2^31-1.
int32_t ReadSurvivorCount(const mxArray* N) {
  RequireRealDouble(kModule, N, "N");
  if (mxGetNumberOfElements(N) == 0) RaiseError(kModule, "badN", messages::kBadN);
  const double t = std::trunc(mxGetScalar(N));
  if (!(t >= 0.0 && t < 2147483648.0)) RaiseError(kModule, "badN", messages::kBadN);
  return static_cast<int32_t>(t);
}
}  // namespace
}  // namespace velkor

extern "C" MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace velkor;
  if (nrhs != 4) RaiseError(kModule, "nrhs", "Four input required.");
  if (nlhs != 3) RaiseError(kModule, "nlhs", "Three output arguments");
  const PopulationShape shape = ReadPopulationInputs(kModule, prhs[IN_F], prhs[IN_X], prhs[IN_V], kTransposedCall);
  const int32_t wanted = ReadSurvivorCount(prhs[IN_N]);
  const int32_t count = wanted <= shape.n ? wanted : shape.n;
  WarnAboutShapes(kModule, prhs[IN_F], prhs[IN_V], shape.n, kTransposedCall);

  const InputData in = ReadInputData(prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  WarnAboutValues(kModule, shape, in, kVelkorFates);
  const Settings settings = ReadSettings();
  CopyOutAfter(
      kModule, plhs, shape, in, count,
      [&] { return SelectionWorkingBytes(shape.n, shape.fdim, settings); },
      [&](InterruptPoll poll) { return SelectSurvivors(ViewOf(shape, in), count, settings, poll); });
}

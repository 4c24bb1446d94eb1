// SPDX-License-Identifier: BSD-3-Clause
// Quastel(F, X, V) -> [F2, X2, V2]: the feasible solutions that survive one pairwise
// dominance pass, in input order.
#include <algorithm>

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
  // The survivors' count is known only after the pass, so the outputs are made
  // after it. Their positions wait in memory of the host's (at most one per
  // solution), which the host frees itself should making the outputs fail: its
  // error runs no destructor of this call.
  int32_t* kept = static_cast<int32_t*>(mxMalloc(static_cast<std::size_t>(shape.n > 0 ? shape.n : 1) * sizeof(int32_t)));
  std::size_t count = 0;
  const Settings settings = ReadSettings();
  RunOrRaise(
      kModule, shape.n, [&] { return FilterWorkingBytes(shape.n, shape.fdim); }, [&] { mxFree(kept); },
      [&] {
        const std::vector<int32_t> survivors = FilterDominated(ViewOf(shape, in), settings, host::kInterruptPoll);
        std::copy(survivors.begin(), survivors.end(), kept);
        count = survivors.size();
      });
  const OutputData out = CreateOutputs(plhs, shape, static_cast<int32_t>(count));
  CopyInputColumns(out, shape, in, kept, count);
  mxFree(kept);
}

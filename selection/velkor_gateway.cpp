// Velkor(F, X, V, N) -> [F2, X2, V2]: N survivors, feasible first, then by
// non-dominated front, the front at the cut thinned by density.
#include <cmath>

#include "gateway.h"
#include "selection.h"

namespace {
// Reads N, truncated toward zero, raising unless it is a finite number whose
// truncation lies in 0 .. 2^31-1.
int32_t ReadSurvivorCount(const mxArray* N) {
  RequireRealDouble(N, "N");
  const char* message = "Input N must be a finite number with 0 <= fix(N) < 2^31.";
  if (mxGetNumberOfElements(N) == 0) mexErrMsgTxt(message);
  const double t = std::trunc(mxGetScalar(N));
  if (!(t >= 0.0 && t < 2147483648.0)) mexErrMsgTxt(message);
  return static_cast<int32_t>(t);
}
}  // namespace

extern "C" PORTABLE_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                                                  int nrhs, const mxArray* prhs[]) {
  if (nrhs != 4) mexErrMsgTxt("Four input required.");
  if (nlhs != 3) mexErrMsgTxt("Three output arguments");
  ReadPopulationInputs(prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  const int32_t wanted = ReadSurvivorCount(prhs[IN_N]);
  SData = wanted <= NData ? wanted : NData;

  PopulationScope scope;
  LoadPopulationFrom(prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  Select();
  WriteOutputs(plhs, SData, [](int32_t c) { return c; });
}

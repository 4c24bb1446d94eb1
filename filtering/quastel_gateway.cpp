// Quastel(F, X, V) -> [F2, X2, V2]: the feasible solutions that survive one pairwise
// dominance pass, in input order.
#include "filtering.h"
#include "gateway.h"

extern "C" PORTABLE_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                                                  int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3) mexErrMsgTxt("Three input required.");
  if (nlhs != 3) mexErrMsgTxt("Three output arguments");
  ReadPopulationInputs(prhs[IN_F], prhs[IN_X], prhs[IN_V]);

  PopulationScope scope;
  LoadPopulationFrom(prhs[IN_F], prhs[IN_X], prhs[IN_V]);
  FilterDominated();

  int32_t next = 0;  // survivors are read out in ascending position order
  WriteOutputs(plhs, SData, [&next](int32_t) {
    while (existV[next] <= 0) ++next;
    return next++;
  });
}

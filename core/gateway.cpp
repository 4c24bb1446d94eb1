#include "gateway.h"

namespace {
// Largest row or column count, and largest element count, that the 32-bit sizes and
// element numbers hold.
constexpr std::size_t kMaxCount = (std::size_t{1} << 31) - 1;
constexpr std::size_t kMaxElements = std::size_t{1} << 31;

void RequireFitsSizes(const mxArray* a, const char* message) {
  const std::size_t rows = mxGetM(a), cols = mxGetN(a);
  if (rows > kMaxCount || cols > kMaxCount) mexErrMsgTxt(message);
  if (rows != 0 && cols > kMaxElements / rows) mexErrMsgTxt(message);
}
}  // namespace

void RequireRealDouble(const mxArray* a, const char* name) {
  if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) return;
  char message[64];
  std::strcpy(message, "Input ");
  std::strcat(message, name);
  std::strcat(message, " must be a real double array.");
  mexErrMsgTxt(message);
}

void ReadPopulationInputs(const mxArray* F, const mxArray* X, const mxArray* V) {
  // The host's 64-bit counts are narrowed to their low 32 bits; the size checks
  // below reject every input for which that loses information.
  FDim = static_cast<int32_t>(mxGetM(F));
  XDim = static_cast<int32_t>(mxGetM(X));
  NData = static_cast<int32_t>(mxGetN(F));
  if (static_cast<int64_t>(mxGetN(X)) != static_cast<int64_t>(NData))
    mexErrMsgTxt("Input F and X must have the same number.");
  RequireRealDouble(F, "F");
  RequireRealDouble(X, "X");
  RequireRealDouble(V, "V");
  RequireFitsSizes(F, "Input F is too large for 32-bit sizes.");
  RequireFitsSizes(X, "Input X is too large for 32-bit sizes.");
  if (mxGetNumberOfElements(V) < static_cast<std::size_t>(NData))
    mexErrMsgTxt("Input V must have at least one value per column of F.");
}

void LoadPopulationFrom(const mxArray* F, const mxArray* X, const mxArray* V) {
  LoadPopulation(mxGetPr(F), mxGetPr(X), mxGetPr(V));
}

extern "C" PORTABLE_EXPORT void mexfilerequiredapiversion(
    unsigned int* built_by_rel, unsigned int* target_api_ver) {
  *built_by_rel = 131450;
  *target_api_ver = 0;
}

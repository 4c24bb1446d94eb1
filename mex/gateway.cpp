// SPDX-License-Identifier: BSD-3-Clause
#include "gateway.h"

#include <cstdio>
#include <cstring>

#include "parallel.h"

namespace {
// Largest row or column count, and largest element count, that the 32-bit sizes and
// element numbers hold.
constexpr std::size_t kMaxCount = (std::size_t{1} << 31) - 1;
constexpr std::size_t kMaxElements = std::size_t{1} << 31;

void RequireFitsSizes(const char* module, const mxArray* a, const char* message) {
  const std::size_t rows = mxGetM(a), cols = mxGetN(a);
  if (rows > kMaxCount || cols > kMaxCount) RaiseError(module, "tooLarge", message);
  if (rows != 0 && cols > kMaxElements / rows) RaiseError(module, "tooLarge", message);
}

void RequireMatrix(const char* module, const mxArray* a, const char* message) {
  if (host::NumberOfDimensions(a) > 2) RaiseError(module, "notMatrix", message);
}

#ifdef MODULE_HOST_OCTAVE
// Octave 7 leaks a small block on each call in which the column count or the
// dimensions of a range (such as 10:19) are read before its data: reading the data
// turns the range into a matrix and drops the dimensions it had worked out. So the
// data of each real double input comes first. Only inputs that a successful call
// reads anyway are touched, and no error depends on it.
void FetchDataFirst(const mxArray* a) {
  if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfElements(a) <= kMaxElements)
    static_cast<void>(mxGetPr(a));
}
#endif

void Copy(mxArray* plhs[], std::size_t count, const int32_t* positions) {
  const std::size_t fdim = static_cast<std::size_t>(FDim);
  const std::size_t xdim = static_cast<std::size_t>(XDim);
  plhs[OUT_F] = host::CreateRealMatrix(fdim, count);
  plhs[OUT_X] = host::CreateRealMatrix(xdim, count);
  plhs[OUT_V] = host::CreateRealMatrix(1, count);
  double* F2 = mxGetPr(plhs[OUT_F]);
  double* X2 = mxGetPr(plhs[OUT_X]);
  double* V2 = mxGetPr(plhs[OUT_V]);
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t p = positions != nullptr ? static_cast<std::size_t>(positions[c]) : c;
    if (fdim > 0) std::memcpy(F2 + c * fdim, pF[p], fdim * sizeof(double));
    if (xdim > 0) std::memcpy(X2 + c * xdim, pX[p], xdim * sizeof(double));
    std::memcpy(V2 + c, &pV[p], sizeof(double));
  }
}
}  // namespace

extern "C" {
// What the host runs when it clears the module: the kept workers end on its thread.
static void EndThreads(void) { ShutdownThreads(); }
}

void EndThreadsWhenCleared() {
  static bool registered = false;
  if (registered) return;
  mexAtExit(&EndThreads);
  registered = true;
}

void RaiseError(const char* module, const char* reason, const char* message) {
  char id[64];
  std::snprintf(id, sizeof id, "%s:%s", module, reason);
  mexErrMsgIdAndTxt(id, "%s", message);
}

void RequireRealDouble(const char* module, const mxArray* a, const char* name) {
  if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) return;
  char message[64];
  std::snprintf(message, sizeof message, "Input %s must be a real double array.", name);
  RaiseError(module, "notRealDouble", message);
}

void ReadPopulationInputs(const char* module, const mxArray* F, const mxArray* X, const mxArray* V) {
#ifdef MODULE_HOST_OCTAVE
  FetchDataFirst(F);
  FetchDataFirst(X);
  FetchDataFirst(V);
#endif
  // The host's 64-bit counts are narrowed to 32 bits; the size checks below reject
  // every input for which that loses information.
  FDim = static_cast<int32_t>(mxGetM(F));
  XDim = static_cast<int32_t>(mxGetM(X));
  NData = static_cast<int32_t>(mxGetN(F));
  if (static_cast<int64_t>(mxGetN(X)) != static_cast<int64_t>(NData))
    RaiseError(module, "columnMismatch", "Input F and X must have the same number.");
  RequireMatrix(module, F, "Input F must be a 2-D matrix.");
  RequireMatrix(module, X, "Input X must be a 2-D matrix.");
  RequireRealDouble(module, F, "F");
  RequireRealDouble(module, X, "X");
  RequireRealDouble(module, V, "V");
  RequireFitsSizes(module, F, "Input F is too large for 32-bit sizes.");
  RequireFitsSizes(module, X, "Input X is too large for 32-bit sizes.");
  if (mxGetNumberOfElements(V) < static_cast<std::size_t>(NData))
    RaiseError(module, "shortV", "Input V must have at least one value per column of F.");
}

void WarnIfTransposed(const char* module, const mxArray* F, const mxArray* V, const char* transposedCall) {
  const std::size_t rows = mxGetM(F), cols = mxGetN(F);
  if (!(rows > cols && mxGetNumberOfElements(V) == rows)) return;
  char id[64], message[320];
  std::snprintf(id, sizeof id, "%s:transposedInput", module);
  std::snprintf(message, sizeof message,
                "%s takes one solution per column, but F has more rows (%zu) than columns (%zu) and V "
                "has one value per row of F. For one solution per row, call %s.",
                module, rows, cols, transposedCall);
  mexWarnMsgIdAndTxt(id, "%s", message);
}

void WriteLeadingPositions(mxArray* plhs[], int32_t count) {
  Copy(plhs, static_cast<std::size_t>(count), nullptr);
}

void WritePositions(mxArray* plhs[], const std::vector<int32_t>& positions) {
  Copy(plhs, positions.size(), positions.data());
}

namespace gateway_detail {
void ReturnWithInterrupt(const char* module) {
#ifdef MODULE_HOST_OCTAVE
  static_cast<void>(module);
  host::ReturnWithInterrupt();
#else
  // No poll is installed in this build, so no stage stops early; should one ever
  // do so, the caller learns it as an error rather than a partial result.
  RaiseError(module, "interrupted", "The call was interrupted.");
  __builtin_unreachable();
#endif
}

void OutOfMemoryMessage(std::size_t workingBytes, char* message, std::size_t size) {
  const double bytes = static_cast<double>(workingBytes);
  const char* unit = "kB";
  double scaled = bytes / 1e3;
  if (bytes >= 1e9) {
    unit = "GB";
    scaled = bytes / 1e9;
  } else if (bytes >= 1e6) {
    unit = "MB";
    scaled = bytes / 1e6;
  }
  const long long n = NData;
  std::snprintf(message, size, "Out of memory: %lld solution%s need%s about %.*f %s of working storage.", n,
                n == 1 ? "" : "s", n == 1 ? "s" : "", scaled < 10 ? 1 : 0, scaled, unit);
}
}  // namespace gateway_detail

// SPDX-License-Identifier: BSD-3-Clause
#include "gateway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#if defined(__linux__)
#include <unistd.h>  // environ
#endif
#ifdef MODULE_HOST_OCTAVE
#include <cxxabi.h>
#endif

#include "messages.h"
#include "portable.h"

namespace velkor {

namespace {
// Largest row or column count, and largest element count, that the 32-bit sizes and
// element numbers hold.
constexpr std::size_t kMaxCount = (std::size_t{1} << 31) - 1;
constexpr std::size_t kMaxElements = std::size_t{1} << 31;

void RequireFitsSizes(const char* module, const mxArray* a, const char* name) {
  const std::size_t rows = mxGetM(a), cols = mxGetN(a);
  if (rows <= kMaxCount && cols <= kMaxCount && (rows == 0 || cols <= kMaxElements / rows)) return;
  char message[64];
  messages::TooLarge(name, message, sizeof message);
  RaiseError(module, "tooLarge", message);
}

void RequireMatrix(const char* module, const mxArray* a, const char* name) {
  if (host::NumberOfDimensions(a) <= 2) return;
  char message[64];
  messages::NotMatrix(name, message, sizeof message);
  RaiseError(module, "notMatrix", message);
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

// Gives the warning "<module>:<reason>" with the message through the host.
void Warn(const char* module, const char* reason, const char* message) {
  char id[64];
  std::snprintf(id, sizeof id, "%s:%s", module, reason);
  mexWarnMsgIdAndTxt(id, "%s", message);
}

// Warns "<module>:transposedInput": F has more rows than columns, and `because`
// says what else fits the reading of one solution per row.
void WarnTransposed(const char* module, const mxArray* F, const char* because, const char* transposedCall) {
  char message[320];
  messages::TransposedInput("columns", "rows", mxGetM(F), mxGetN(F), because, transposedCall, message,
                            sizeof message);
  Warn(module, "transposedInput", message);
}

// Warns "<module>:columnSizes" before the column error: the sizes of F and X, and
// the X that fits F's solutions.
void WarnColumnSizes(const char* module, const mxArray* F, const mxArray* X) {
  const std::size_t n = mxGetN(F), xRows = mxGetM(X), xCols = mxGetN(X);
  char id[64], message[400];
  std::snprintf(id, sizeof id, "%s:columnSizes", module);
  std::snprintf(message, sizeof message,
                "F is %zux%zu, %zu solution%s, but X is %zux%zu. X needs one column per solution (any number of "
                "rows by %zu)%s; for no decision values pass zeros(0, %zu).",
                mxGetM(F), n, n, n == 1 ? "" : "s", xRows, xCols, n,
                xRows == n && xCols != n ? ": X.' fits" : "", n);
  mexWarnMsgIdAndTxt(id, "%s", message);
}

// One output column's source: an F row, an X row and a V value.
struct Column {
  const double *f, *x, *v;
};

// Copies count columns into the outputs, column c from source(c), bit for bit.
template <typename Source>
void CopyColumns(const OutputData& out, const PopulationShape& shape, std::size_t count, Source source) {
  const std::size_t fdim = static_cast<std::size_t>(shape.fdim);
  const std::size_t xdim = static_cast<std::size_t>(shape.xdim);
  for (std::size_t c = 0; c < count; ++c) {
    const Column col = source(c);
    if (fdim > 0) std::memcpy(out.F2 + c * fdim, col.f, fdim * sizeof(double));
    if (xdim > 0) std::memcpy(out.X2 + c * xdim, col.x, xdim * sizeof(double));
    std::memcpy(out.V2 + c, col.v, sizeof(double));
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
  messages::NotRealDouble(name, message, sizeof message);
  RaiseError(module, "notRealDouble", message);
}

PopulationShape ReadPopulationInputs(const char* module, const mxArray* F, const mxArray* X, const mxArray* V,
                                     const char* transposedCall) {
#ifdef MODULE_HOST_OCTAVE
  FetchDataFirst(F);
  FetchDataFirst(X);
  FetchDataFirst(V);
#endif
  // The host's 64-bit counts are narrowed to 32 bits; the size checks below reject
  // every input for which that loses information.
  PopulationShape shape;
  shape.fdim = static_cast<int32_t>(mxGetM(F));
  shape.xdim = static_cast<int32_t>(mxGetM(X));
  shape.n = static_cast<int32_t>(mxGetN(F));
  if (static_cast<int64_t>(mxGetN(X)) != static_cast<int64_t>(shape.n)) {
    // Data with one solution per row usually ends here (X = 1:n, or X with its own
    // number of decision values): say so before the error.
    const std::size_t rows = mxGetM(F);
    if (rows > mxGetN(F)) {
      if (mxGetNumberOfElements(V) == rows)
        WarnTransposed(module, F, messages::kVPerOtherRow, transposedCall);
      else if (mxGetM(X) == rows)
        WarnTransposed(module, F, messages::kXAsManyRows, transposedCall);
    }
    WarnColumnSizes(module, F, X);
    RaiseError(module, "columnMismatch", "Input F and X must have the same number.");
  }
  RequireMatrix(module, F, "F");
  RequireMatrix(module, X, "X");
  RequireRealDouble(module, F, "F");
  RequireRealDouble(module, X, "X");
  RequireRealDouble(module, V, "V");
  RequireFitsSizes(module, F, "F");
  RequireFitsSizes(module, X, "X");
  if (mxGetNumberOfElements(V) < static_cast<std::size_t>(shape.n)) {
    char message[64];
    messages::ShortV("column", message, sizeof message);
    RaiseError(module, "shortV", message);
  }
  return shape;
}

void WarnAboutShapes(const char* module, const mxArray* F, const mxArray* V, int32_t n, const char* transposedCall) {
  const std::size_t rows = mxGetM(F), cols = mxGetN(F);
  const bool transposed = rows > cols && mxGetNumberOfElements(V) == rows;
  if (transposed) WarnTransposed(module, F, messages::kVPerOtherRow, transposedCall);
  // A V longer than n is explained by the transposition when that warned.
  const std::size_t vRows = mxGetM(V), vCols = mxGetN(V), count = static_cast<std::size_t>(n);
  if ((vRows > 1 && vCols > 1) || (!transposed && mxGetNumberOfElements(V) > count)) {
    // The fix for constraint values g(x) <= 0 given as V, by the shape seen: one
    // row per solution (n x k), one column per solution (k x n), or either.
    const messages::ConstraintLayout layout = messages::LayoutOfV(vRows, vCols, count);
    const char* fix = layout == messages::ConstraintLayout::RowPerSolution
                          ? "held one row per solution in G (n x k), pass V = sum(max(G, 0), 2).'"
                      : layout == messages::ConstraintLayout::ColumnPerSolution
                          ? "held one column per solution in G (k x n), pass V = sum(max(G, 0), 1)"
                          : "held one column per solution in G (k x n), pass V = sum(max(G, 0), 1); with one row "
                            "per solution (n x k), V = sum(max(G, 0), 2).'";
    char message[400];
    messages::VShapeMatlab(vRows, vCols, static_cast<long>(n), fix, message, sizeof message);
    Warn(module, "vShape", message);
  }
}

void WarnAboutValues(const char* module, const PopulationShape& shape, const InputData& in, const Fates& fates) {
  GiveValueWarnings(in.F, in.V, shape.n, shape.fdim, fates, [&](const char* reason, const char* message) {
    Warn(module, reason, message);
    return true;
  });
}

InputData ReadInputData(const mxArray* F, const mxArray* X, const mxArray* V) {
  InputData in;
  in.F = mxGetPr(F);
  in.X = mxGetPr(X);
  in.V = mxGetPr(V);
  return in;
}

OutputData CreateOutputs(mxArray* plhs[], const PopulationShape& shape, int32_t count) {
  const std::size_t columns = static_cast<std::size_t>(count);
  plhs[OUT_F] = host::CreateRealMatrix(static_cast<std::size_t>(shape.fdim), columns);
  plhs[OUT_X] = host::CreateRealMatrix(static_cast<std::size_t>(shape.xdim), columns);
  plhs[OUT_V] = host::CreateRealMatrix(1, columns);
  OutputData out;
  out.F2 = mxGetPr(plhs[OUT_F]);
  out.X2 = mxGetPr(plhs[OUT_X]);
  out.V2 = mxGetPr(plhs[OUT_V]);
  return out;
}

std::size_t OutputBytes(const PopulationShape& shape, int32_t count) {
  const std::size_t rows = static_cast<std::size_t>(shape.fdim) + static_cast<std::size_t>(shape.xdim) + 1;
  return rows * static_cast<std::size_t>(count) * sizeof(double);
}

void MakeRoomForHost(int32_t n, std::size_t bytes) {
  constexpr std::size_t kMargin = std::size_t{1} << 20;
  if (static_cast<std::size_t>(n) > kPositionsOnStack) EndIdleWorkersWhenRoomBelow(bytes + kMargin);
}

void ReleaseOutputs(mxArray* plhs[]) {
  for (int slot : {OUT_F, OUT_X, OUT_V}) {
    mxDestroyArray(plhs[slot]);
    plhs[slot] = nullptr;
  }
}

PopulationView ViewOf(const PopulationShape& shape, const InputData& in) {
  PopulationView view;
  view.F = in.F;
  view.V = in.V;
  view.FDim = shape.fdim;
  view.n = shape.n;
  return view;
}

#if defined(__linux__)
Settings ReadSettings() {
  // One pass over the environment for the three names, where getenv would make
  // one each: a small call spends as much on them as on its work.
  const char* const names[3] = {kThreadsVariable, kSimdVariable, kMemoryVariable};
  const char* texts[3] = {nullptr, nullptr, nullptr};
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if ((*e)[0] != 'V') continue;
    for (int k = 0; k < 3; ++k) {
      const std::size_t length = std::strlen(names[k]);
      if (texts[k] == nullptr && std::strncmp(*e, names[k], length) == 0 && (*e)[length] == '=')
        texts[k] = *e + length + 1;
    }
  }
  return SettingsFromTexts(texts[0], texts[1], texts[2]);
}
#else
Settings ReadSettings() { return SettingsFrom(std::getenv); }
#endif

void CopyInputColumns(const OutputData& out, const PopulationShape& shape, const InputData& in,
                      const int32_t* positions, std::size_t count) {
  const std::size_t fdim = static_cast<std::size_t>(shape.fdim);
  const std::size_t xdim = static_cast<std::size_t>(shape.xdim);
  CopyColumns(out, shape, count, [&](std::size_t c) {
    const std::size_t p = static_cast<std::size_t>(positions[c]);
    return Column{in.F + p * fdim, in.X + p * xdim, in.V + p};
  });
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
  PORTABLE_UNREACHABLE();
#endif
}

Outcome SortException(char* what, std::size_t size) {
#ifdef MODULE_HOST_OCTAVE
  // The host's own exceptions (its error, interrupt and exit) are told by their
  // namespace: catching octave::execution_exception by its type would bind the
  // module to a symbol of the host's library that no host function needs.
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type != nullptr && std::strncmp(type->name(), "N6octave", 8) == 0) return Outcome::HostUnwinding;
#endif
  try {
    throw;
  } catch (const std::exception& e) {
    std::snprintf(what, size, "%s", e.what());
  } catch (...) {
    std::snprintf(what, size, "an exception of unknown type");
  }
  return Outcome::Failed;
}

void RaiseInternalError(const char* module, const char* what) {
  char message[256];
  messages::InternalError(what, message, sizeof message);
  RaiseError(module, "internalError", message);
  PORTABLE_UNREACHABLE();
}

void OutOfMemoryMessage(int32_t n, std::size_t workingBytes, char* message, std::size_t size) {
  messages::OutOfMemory(n, workingBytes, message, size);
}
}  // namespace gateway_detail
}  // namespace velkor

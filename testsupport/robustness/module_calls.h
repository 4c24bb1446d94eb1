// SPDX-License-Identifier: BSD-3-Clause
// Helpers shared by the robustness tests (rejected inputs, out of memory,
// repeated calls and load/unload, fuzz-found regressions): a watched loaded module, calls that report how they ended, input builders, small
// populations (generated ones come from generators.h; the outcome comparison is
// module_io.h's).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "generators.h"
#include "module_io.h"
#include "robustness/heap_probe.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROBUSTNESS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUSTNESS_UNDER_ASAN 1
#endif
#endif

namespace robustness {

using testhost::ArrayPtr;
using testhost::ClassId;
using testhost::Module;
using testio::CallOn;
using testio::InputCount;
using testio::NameOf;
using testio::Outcome;
using testio::PathOf;
using testio::Population;
using testio::Which;
using testgen::LayeredPopulation;
using testgen::RandomPopulation;
using testgen::Stream;

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::size_t k2p31 = std::size_t{1} << 31;
inline constexpr std::size_t k2p32 = std::size_t{1} << 32;

inline const char* const kFourInputs = "Four input required.";
inline const char* const kThreeInputs = "Three input required.";
inline const char* const kThreeOutputs = "Three output arguments";
inline const char* const kSameNumber = "Input F and X must have the same number.";
inline const char* const kMatrixF = "Input F must be a 2-D matrix.";
inline const char* const kMatrixX = "Input X must be a 2-D matrix.";
inline const char* const kRealF = "Input F must be a real double array.";
inline const char* const kRealX = "Input X must be a real double array.";
inline const char* const kRealV = "Input V must be a real double array.";
inline const char* const kRealN = "Input N must be a real double array.";
inline const char* const kLargeF = "Input F is too large for 32-bit sizes.";
inline const char* const kLargeX = "Input X is too large for 32-bit sizes.";
inline const char* const kShortV = "Input V must have at least one value per column of F.";
inline const char* const kBadN = "Input N must be a finite number with 0 <= fix(N) < 2^31.";

// Lighter loops when the binary runs under a memory checker.
inline bool Light() {
  const char* e = std::getenv("ROBUSTNESS_LIGHT");
  return e != nullptr && *e != '\0' && std::strcmp(e, "0") != 0;
}


inline bool IsLoaded(const char* path) {
#if defined(_WIN32)
  return GetModuleHandleA(path) != nullptr;
#else
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

// A loaded module whose heap blocks the probe watches.
struct Watched {
  explicit Watched(Which w) : which(w), module(PathOf(w)) { watched = probe::Watch(PathOf(w)); }
  ~Watched() { probe::Unwatch(); }
  Which which;
  Module module;
  bool watched = false;
};

// Bytes of the C heap in use (glibc's count; not available on Windows, where the
// repeated-call tests are not built).
#if !defined(_WIN32)
inline long HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<long>(mi.uordblks + mi.hblkhd);
}
#endif

// How a call ended.
struct Invocation {
  // OutOfMemory: the module raised its out-of-memory error (identifier
  // "<Module>:outOfMemory"); Escaped: a C++ exception left mexFunction, which
  // MATLAB does not survive.
  enum Kind { Returned, Raised, OutOfMemory, Escaped } kind = Returned;
  std::string what;
  testhost::CallResult result;
};

inline bool IsOutOfMemoryError(const testhost::CallResult& r) {
  const std::string suffix = ":outOfMemory";
  return r.failed && r.identifier.size() > suffix.size() &&
         r.identifier.compare(r.identifier.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         r.error.rfind("Out of memory: ", 0) == 0;
}

inline Invocation Invoke(const Module& m, int nlhs, const std::vector<ArrayPtr>& inputs) {
  std::vector<const mxArray*> in;
  for (const auto& a : inputs) in.push_back(a.get());
  Invocation v;
  try {
    v.result = m.Call(nlhs, in);
    if (v.result.failed) {
      v.kind = IsOutOfMemoryError(v.result) ? Invocation::OutOfMemory : Invocation::Raised;
      v.what = v.result.error;
    }
  } catch (const std::exception& e) {
    v.kind = Invocation::Escaped;
    v.what = e.what();
  }
  return v;
}

inline ArrayPtr Row(std::vector<double> values) {
  const std::size_t n = values.size();
  return testhost::Matrix(1, n, std::move(values));
}

inline ArrayPtr Filled(std::size_t m, std::size_t n, double start = 1.0) {
  std::vector<double> v(m * n);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<double>(i);
  return testhost::Matrix(m, n, std::move(v));
}

inline ArrayPtr Huge(std::size_t m, std::size_t n) { return testhost::Virtual(m, n); }

// A virtual array that also claims another class, so that two faults meet.
inline ArrayPtr HugeOfClass(std::size_t m, std::size_t n, ClassId cls) {
  ArrayPtr a = testhost::Virtual(m, n);
  testhost::Get(a.get()).cls = cls;
  return a;
}

// A valid population of three solutions: F 2x3, X 1x3, V 1x3.
inline ArrayPtr GoodF() { return testhost::Matrix(2, 3, {1, 4, 2, 2, 3, 1}); }
inline ArrayPtr GoodX() { return Filled(1, 3, 10); }
inline ArrayPtr GoodV() { return Row({0, 0, 0}); }

inline std::vector<ArrayPtr> Inputs(ArrayPtr F, ArrayPtr X, ArrayPtr V) {
  std::vector<ArrayPtr> in;
  in.push_back(std::move(F));
  in.push_back(std::move(X));
  in.push_back(std::move(V));
  return in;
}
inline std::vector<ArrayPtr> Inputs(ArrayPtr F, ArrayPtr X, ArrayPtr V, ArrayPtr N) {
  std::vector<ArrayPtr> in = Inputs(std::move(F), std::move(X), std::move(V));
  in.push_back(std::move(N));
  return in;
}

// Whether a host operation of the call log raises an error.
inline bool RaisesError(const std::string& op) { return op == "mexErrMsgIdAndTxt"; }

// The host operations of the last calls, in order, for failure messages.
inline std::string JoinLog() {
  std::string s;
  for (const auto& e : testhost::CallLog()) s += e + " ";
  return s;
}

inline Population SmallPopulation() {
  Population p;
  p.fdim = 2;
  p.xdim = 1;
  p.n = 6;
  p.F = {2, 2, 1, 3, 1, 1, 3, 1, 2, 3, 1.5, 1.5};
  p.X = {100, 101, 102, 103, 104, 105};
  p.V = {0, 0, 2, 1e-6, 0, 0};
  return p;
}

// The one comparison of two outcomes (module_io.h), by the robustness tests' name.
inline constexpr auto& Difference = testio::OutcomeDifference;

}  // namespace robustness

// SPDX-License-Identifier: BSD-3-Clause
// The texts of the input errors and of the out-of-memory error, shared by every
// host layer (the MEX gateways and the Python extension), so that both give the
// same message for the same identifier. Host-free; formatting only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velkor {
namespace messages {

// <module>:badN, for a survivor count that is not finite or whose truncation lies
// outside 0 .. 2^31-1.
constexpr const char* kBadN = "Input N must be a finite number with 0 <= fix(N) < 2^31.";

// <module>:notRealDouble, for argument `name` (its letter). O(1); raises nothing.
inline void NotRealDouble(const char* name, char* message, std::size_t size) {
  std::snprintf(message, size, "Input %s must be a real double array.", name);
}

// <module>:notMatrix, for argument `name`. O(1); raises nothing.
inline void NotMatrix(const char* name, char* message, std::size_t size) {
  std::snprintf(message, size, "Input %s must be a 2-D matrix.", name);
}

// <module>:tooLarge, for argument `name`. O(1); raises nothing.
inline void TooLarge(const char* name, char* message, std::size_t size) {
  std::snprintf(message, size, "Input %s is too large for 32-bit sizes.", name);
}

// <module>:shortV; `solution` names what holds one solution of F in the host's
// layout ("column" in MATLAB and Octave, "row" in NumPy). O(1); raises nothing.
inline void ShortV(const char* solution, char* message, std::size_t size) {
  std::snprintf(message, size, "Input V must have at least one value per %s of F.", solution);
}

// <module>:nanObjective, for `failed` feasible solutions with a NaN objective;
// fate says what the module does with them. O(1); raises nothing.
inline void NaNObjective(long failed, const char* fate, char* message, std::size_t size) {
  std::snprintf(message, size,
                "%ld feasible solution%s a NaN objective: %s. Failed evaluations are best stored as Inf, or given "
                "a violation (V > 1e-5).",
                failed, failed == 1 ? " has" : "s have", fate);
}

// <module>:internalError, for a call that failed inside the module with `what`
// (what the exception said). O(1); raises nothing.
inline void InternalError(const char* what, char* message, std::size_t size) {
  std::snprintf(message, size, "The call failed inside the module (%s); nothing was kept.", what);
}

// <module>:outOfMemory, for n solutions that needed about workingBytes of working
// storage on one thread. O(1); raises nothing.
inline void OutOfMemory(int32_t n, std::size_t workingBytes, char* message, std::size_t size) {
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
  const long long count = n;
  std::snprintf(message, size, "Out of memory: %lld solution%s need%s about %.*f %s of working storage.", count,
                count == 1 ? "" : "s", count == 1 ? "s" : "", scaled < 10 ? 1 : 0, scaled, unit);
}
}  // namespace messages
}  // namespace velkor

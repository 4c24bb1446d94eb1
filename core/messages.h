// SPDX-License-Identifier: BSD-3-Clause
// The texts of the input errors, of the warnings and of the out-of-memory error,
// shared by every host layer (the MEX gateways, the Python extension, the R
// package), so that all give the same message for the same identifier, in the
// host's terms where its layout differs (one solution per column in MATLAB and
// Octave, per row in NumPy and R). Host-free; formatting only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velkor {
namespace messages {

// <module>:badN, for a survivor count that is not finite or whose truncation lies
// outside 0 .. 2^31-1.
constexpr const char* kBadN = "Input N must be a finite number with 0 <= fix(N) < 2^31.";
// The same in Python's terms (int() truncates toward zero, as fix does).
constexpr const char* kBadNPython = "Input N must be a finite number with 0 <= int(N) < 2**31.";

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

// <module>:transposedInput: solutions are `solutions` ("columns" or "rows") in
// this host, but F has more of the other (`others`, `otherCount`) than of these
// (`count`), and `because` says what else fits the other reading; `call` is the
// call with transposed inputs. O(1); raises nothing.
inline void TransposedInput(const char* solutions, const char* others, std::size_t otherCount, std::size_t count,
                            const char* because, const char* call, char* message, std::size_t size) {
  // "columns" -> "column": the layout in the singular for the advice.
  char other[16];
  std::snprintf(other, sizeof other, "%s", others);
  const std::size_t length = std::strlen(other);
  if (length > 0) other[length - 1] = '\0';
  std::snprintf(message, size, "Solutions are %s, but F has more %s (%zu) than %s (%zu) and %s. For one solution per %s, call %s.",
                solutions, others, otherCount, solutions, count, because, other, call);
}

// What makes F look transposed, beside its shape, in each case.
constexpr const char* kVPerOtherRow = "V has one value per row of F";
constexpr const char* kVPerOtherColumn = "V has one value per column of F";
constexpr const char* kXAsManyRows = "X has as many rows as F";
// Without V (the hosts that make V optional), by the columns alone: more than
// kTransposedColumns of them is more than the objectives of any population.
constexpr std::size_t kTransposedColumns = 20;
constexpr const char* kManyColumns = "more than 20 columns, more than a population has objectives";

// Whether F, read as one solution per row (`solutions` rows of `objectives`
// columns), looks like one solution per column: more columns than rows, and V
// (when given) with one value per column, or without V more than
// kTransposedColumns columns and a row at least. For the hosts of that layout
// (NumPy, R). O(1).
inline bool LooksTransposed(std::size_t solutions, std::size_t objectives, bool hasV, std::size_t vSize) {
  if (objectives <= solutions) return false;
  return hasV ? vSize == objectives : solutions > 0 && objectives > kTransposedColumns;
}

// The layout of constraint values G that a V of vRows x vCols read by n solutions
// suggests, for the fix that <module>:vShape shows: one row per solution (n x k),
// one column per solution (k x n), or either (both sides n, or neither). O(1).
enum class ConstraintLayout { RowPerSolution, ColumnPerSolution, Either };
inline ConstraintLayout LayoutOfV(std::size_t vRows, std::size_t vCols, std::size_t n) {
  if (vRows == n && vCols != n) return ConstraintLayout::RowPerSolution;
  if (vCols == n && vRows != n) return ConstraintLayout::ColumnPerSolution;
  return ConstraintLayout::Either;
}

// <module>:vShape in MATLAB and Octave: V is rows x cols for n solutions, of which
// the first n values count; fix is the sum of constraint values that fits its
// shape. O(1); raises nothing.
inline void VShapeMatlab(std::size_t rows, std::size_t cols, long n, const char* fix, char* message, std::size_t size) {
  std::snprintf(message, size,
                "V is %zux%zu, %zu values for n = %ld solutions: the first n, in storage order, are used, one per "
                "solution. For constraints g(x) <= 0 %s.",
                rows, cols, rows * cols, n, fix);
}

// <module>:vShape in NumPy and R: V has shape `shape` (as the host prints it) for n
// solutions, of which the first n values in `order` count. O(1); raises nothing.
inline void VShapeArray(const char* shape, long n, const char* order, const char* fix, char* message,
                        std::size_t size) {
  std::snprintf(message, size,
                "V has shape %s: the first n = %ld of its elements, in %s, are used, one per solution. For "
                "constraints g(x) <= 0 %s.",
                shape, n, order, fix);
}

// <module>:nanViolation, for `count` solutions with a NaN violation; fate says what
// the module does with them. O(1); raises nothing.
inline void NaNViolation(long count, const char* fate, char* message, std::size_t size) {
  std::snprintf(message, size,
                "%ld solution%s a NaN violation (V): %s. A constraint that cannot be evaluated is best given a large "
                "violation, such as Inf.",
                count, count == 1 ? " has" : "s have", fate);
}

// <module>:noObjectives, for n solutions and F without objectives; fate says what
// the module then does. O(1); raises nothing.
inline void NoObjectives(long n, const char* fate, char* message, std::size_t size) {
  std::snprintf(message, size,
                "F has no objectives for %ld solution%s: no solution is better than another in anything, so %s. "
                "Unevaluated solutions are best evaluated first.",
                n, n == 1 ? "" : "s", fate);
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

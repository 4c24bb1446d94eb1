// SPDX-License-Identifier: BSD-3-Clause
// Where feasibility ends, and which solutions are failed evaluations. A rule of its
// own, apart from the dominance tolerance, although both are 1e-5.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velkor {

// Velkor counts V < kFeasibleBound as feasible, Quastel V <= kFeasibleBound; both
// count a NaN V (an unknown violation) as infeasible.
constexpr double kFeasibleBound = 1e-5;

// Whether violation v is feasible: v < kFeasibleBound, or v <= kFeasibleBound when
// boundIncluded (Quastel's rule); a NaN never is. O(1).
inline bool IsFeasible(double v, bool boundIncluded) {
  return boundIncluded ? v <= kFeasibleBound : v < kFeasibleBound;
}

// Whether an F row of dim objectives holds a NaN (a failed evaluation): Velkor ranks
// such a feasible solution behind every other feasible one, and Quastel never
// returns it. O(dim); raises nothing.
inline bool HasNaNObjective(const double* row, int32_t dim) {
  for (int32_t t = 0; t < dim; ++t)
    if (std::isnan(row[t])) return true;
  return false;
}

// The feasible solutions (V < kFeasibleBound, or V <= kFeasibleBound when
// boundIncluded) of n with a NaN objective; F holds dim objectives per solution,
// solution after solution; a null V counts as all 0. O(n * dim); raises nothing.
inline long CountFailedEvaluations(const double* F, const double* V, int32_t n, int32_t dim, bool boundIncluded) {
  long failed = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double* row = F + static_cast<std::size_t>(i) * static_cast<std::size_t>(dim);
    if (IsFeasible(V != nullptr ? V[i] : 0.0, boundIncluded) && HasNaNObjective(row, dim)) ++failed;
  }
  return failed;
}

// The solutions of n whose V is NaN (an unknown violation, which both modules count
// as infeasible); a null V has none. O(n); raises nothing.
inline long CountNaNViolations(const double* V, int32_t n) {
  long count = 0;
  for (int32_t i = 0; V != nullptr && i < n; ++i) count += std::isnan(V[i]) ? 1 : 0;
  return count;
}

// What each module does with a feasible solution whose objectives hold a NaN, for
// the <module>:nanObjective warning; with a solution whose V is NaN, for
// <module>:nanViolation; and with solutions without objectives, for
// <module>:noObjectives.
constexpr const char* kVelkorFailedFate = "they rank behind every other feasible solution";
constexpr const char* kQuastelFailedFate = "they are never returned";
constexpr const char* kVelkorNaNViolationFate =
    "feasibility cannot be told from a NaN, so such solutions count as infeasible and come after every other one";
constexpr const char* kQuastelNaNViolationFate =
    "feasibility cannot be told from a NaN, so such solutions count as infeasible and are never returned";
constexpr const char* kVelkorNoObjectivesFate =
    "feasible solutions come first, but which of them survive is left to the order of the rules alone";
constexpr const char* kQuastelNoObjectivesFate = "every feasible solution is returned";
}  // namespace velkor

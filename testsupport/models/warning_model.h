// SPDX-License-Identifier: BSD-3-Clause
// A plain model of the warnings of both modules: from the host sizes of F, X and V
// and how the call's checks end (and, for a call that runs, whether feasible
// solutions hold a NaN objective and whether some V is NaN), the identifiers of the
// warnings the call gives, in order. Header-only.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace warningmodel {

// The host sizes that the warnings look at.
struct Shapes {
  std::size_t fRows = 0, fCols = 0, xRows = 0, xCols = 0, vRows = 0, vCols = 0;
  bool failedFeasible = false;  // some feasible solution has a NaN objective
  bool nanViolation = false;    // some solution's V is NaN
};

// Whether one of the first n values of V is NaN.
inline bool NaNViolation(const double* V, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::isnan(V[i])) return true;
  return false;
}

// Whether some solution of the n columns of F (fdim rows) is feasible by the
// module's bound (Velkor V < 1e-5, Quastel V <= 1e-5) and holds a NaN objective.
inline bool FailedFeasible(bool velkor, const double* F, std::size_t fdim, std::size_t n, const double* V) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!(velkor ? V[i] < 1e-5 : V[i] <= 1e-5)) continue;
    for (std::size_t t = 0; t < fdim; ++t)
      if (std::isnan(F[i * fdim + t])) return true;
  }
  return false;
}

// How the call's checks end.
enum class Checks {
  Pass,            // every check passes and the call runs
  ColumnMismatch,  // X's column count differs from F's: that error is raised
  OtherError,      // an earlier or a later check fails
};

// The warnings of a call of `module` ("Velkor" or "Quastel").
inline std::vector<std::string> Warnings(const std::string& module, const Shapes& s, Checks checks = Checks::Pass) {
  std::vector<std::string> ids;
  const std::size_t vElements = s.vRows * s.vCols;
  const bool tall = s.fRows > s.fCols;  // F has more rows than columns
  if (checks == Checks::ColumnMismatch) {
    // Before the column error: one solution per row fits when V has one value per
    // row of F or X has as many rows as F.
    if (tall && (vElements == s.fRows || s.xRows == s.fRows)) ids.push_back(module + ":transposedInput");
    // Then, always, the sizes of F and X and what X would fit.
    ids.push_back(module + ":columnSizes");
  } else if (checks == Checks::Pass) {
    // One solution per row given as it stands: V holds one value per row of F.
    const bool transposed = tall && vElements == s.fRows;
    if (transposed) ids.push_back(module + ":transposedInput");
    // V with more than one row and more than one column, or more values than
    // solutions where no transposition explains them.
    if ((s.vRows > 1 && s.vCols > 1) || (!transposed && vElements > s.fCols)) ids.push_back(module + ":vShape");
    if (s.failedFeasible) ids.push_back(module + ":nanObjective");
    if (s.nanViolation) ids.push_back(module + ":nanViolation");
    // F without rows, for solutions: nothing to rank by.
    if (s.fRows == 0 && s.fCols > 0) ids.push_back(module + ":noObjectives");
  }
  return ids;
}

}  // namespace warningmodel

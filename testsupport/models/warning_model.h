// SPDX-License-Identifier: BSD-3-Clause
// A plain model of the warnings of both modules: from the host sizes of F, X and V
// and how the call's checks end, the identifiers of the warnings the call gives,
// in order. Header-only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace warningmodel {

// The host sizes that the warnings look at.
struct Shapes {
  std::size_t fRows = 0, fCols = 0, xRows = 0, xCols = 0, vRows = 0, vCols = 0;
};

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
  } else if (checks == Checks::Pass) {
    // One solution per row given as it stands: V holds one value per row of F.
    if (tall && vElements == s.fRows) ids.push_back(module + ":transposedInput");
    // V with more than one row and more than one column.
    if (s.vRows > 1 && s.vCols > 1) ids.push_back(module + ":vShape");
  }
  return ids;
}

}  // namespace warningmodel

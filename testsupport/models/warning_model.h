// SPDX-License-Identifier: BSD-3-Clause
// A plain model of the warnings of both modules: from the host sizes of F, X and V
// and whether the call passes its checks, the identifiers of the warnings the call
// gives, in order. Header-only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace warningmodel {

// The host sizes that the warnings look at.
struct Shapes {
  std::size_t fRows = 0, fCols = 0, xRows = 0, xCols = 0, vRows = 0, vCols = 0;
};

// The warnings of a call of `module` ("Velkor" or "Quastel") whose checks all pass.
inline std::vector<std::string> Warnings(const std::string& module, const Shapes& s) {
  std::vector<std::string> ids;
  const std::size_t vElements = s.vRows * s.vCols;
  // One solution per row given as it stands: V holds one value per row of F, and F
  // has more rows than columns.
  if (s.fRows > s.fCols && vElements == s.fRows) ids.push_back(module + ":transposedInput");
  return ids;
}

}  // namespace warningmodel

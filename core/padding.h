// SPDX-License-Identifier: BSD-3-Clause
// Layout of the objective-major tables that the block kernels read.
#pragma once

#include <cstddef>

// Distance, in doubles, between consecutive objectives of a table holding `entries`
// solutions: entries rounded up to a multiple of 4, so that a vector of four doubles
// read at any solution below `entries` stays inside the objective, and never a
// multiple of 8, so that one solution's objectives never lie a multiple of 4 KiB
// apart, where they would compete for the same few cache sets. At most 7 entries
// of padding per objective.
inline std::size_t PaddedStride(std::size_t entries) {
  const std::size_t rounded = (entries + 3) / 4 * 4;
  return rounded % 8 == 0 ? rounded + 4 : rounded;
}

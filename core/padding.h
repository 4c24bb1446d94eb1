// SPDX-License-Identifier: BSD-3-Clause
// Layout of the objective-major tables that the kernels read.
#pragma once

#include <cstddef>

namespace velkor {

// Distance, in doubles, between consecutive objectives of a table holding `entries`
// solutions: entries rounded up to a multiple of 4, plus 4 where that is a multiple
// of 8, so that the stride is 4 more than a multiple of 8. Hence:
// - a vector of 2 or 4 doubles read at a solution below `entries` whose number is a
//   multiple of the vector's width (the block kernels read only there) stays inside
//   the objective: the padding fills the last vector (one of 8 doubles there may
//   reach 4 past the stride, and is read only up to it, core/dominance_rows.cpp);
// - objectives t and t + j of one solution lie j * stride * 8 bytes apart, a
//   multiple of 4 KiB only when j is a multiple of 128 (no stride that is a
//   multiple of 4 does better), so that the objectives of a solution that a kernel
//   reads together do not compete for the same few cache sets, as they would, for
//   example, at a stride of 512.
// At most 7 entries of padding per objective.
inline std::size_t PaddedStride(std::size_t entries) {
  const std::size_t rounded = (entries + 3) / 4 * 4;
  return rounded % 8 == 0 ? rounded + 4 : rounded;
}
}  // namespace velkor

// Row strides of objective-major tables.
#pragma once

#include <cstddef>

// A stride of at least `entries` doubles for a table that keeps one objective per
// row: a multiple of 4 (32 bytes) that is not a multiple of 8. Objective rows t and
// t + k then lie a multiple of 4 KiB (512 doubles) apart only when k is a multiple
// of 128, so the objectives of one solution do not compete for the same few cache
// sets.
inline std::size_t PaddedStride(std::size_t entries) {
  const std::size_t stride = (entries + 3) / 4 * 4;
  return stride % 8 == 0 ? stride + 4 : stride;
}

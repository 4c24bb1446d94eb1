// SPDX-License-Identifier: BSD-3-Clause
// The population store: one call's solutions, reachable by position.
//
// Position i holds an F row (FDim objective values), a V value and the number of
// the input solution that stands there. The rows are the caller's read-only input,
// which outlives the call; pF refers to them, so reordering positions moves
// references, numbers and V values, never row contents. Each call makes its own
// store and drops it at its end.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "velkor.h"

namespace velkor {

// Raises std::invalid_argument, naming `function`, unless view is a population:
// FDim and n at least 0, F given when it holds values, at most 2^31 of them. O(1).
void CheckView(const PopulationView& view, const char* function);

struct PopulationStore {
  // Objectives per solution and solutions (signed 32-bit, as the hosts' sizes are
  // narrowed).
  int32_t FDim = 0;
  int32_t NData = 0;
  std::vector<const double*> pF;  // F row of each position (null without objectives)
  std::vector<double> pV;         // V value of each position
  std::vector<int32_t> pInput;    // input number of the solution at each position

  // Puts solution i (row i of F, element i of V, or 0 without V) at position i, for
  // every i below view.n: the rows are referenced in place, the V values copied bit
  // for bit. Cost O(n). Raises std::bad_alloc when memory runs out.
  void Load(const PopulationView& view);

  // Exchanges positions i and k: their F references, input numbers and V values.
  // O(1); raises nothing.
  void SwapRows(int32_t i, int32_t k) {
    std::swap(pF[i], pF[k]);
    std::swap(pV[i], pV[k]);
    std::swap(pInput[i], pInput[k]);
  }

  // Reorders positions 0 .. order.size() - 1 so that position p receives what stood
  // at position order[p]: F references, input numbers and V values together. order
  // must be a permutation of 0 .. order.size() - 1. Cost O(order.size()); raises
  // std::bad_alloc when its copies cannot be obtained (the store is then unchanged).
  void PermutePositions(const std::vector<int32_t>& order);
};
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// The population store: one call's solutions, reachable by position.
//
// Position i holds an F row (FDim objective values), an X row (XDim decision values)
// and a V value. The rows are the columns of the host's read-only input matrices,
// which outlive the call; pF and pX refer to them, so reordering positions moves
// references and V values, never row contents.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velkor {

// Sizes of the loaded population (signed 32-bit, as the host's sizes are narrowed):
// decision values and objectives per solution, and solutions.
extern int32_t XDim;
extern int32_t FDim;
extern int32_t NData;
// The survivors: how many the selection keeps (set before it runs), or how many
// the filter pass kept (set by it).
extern int32_t SData;

extern std::vector<const double*> pF;  // F row of each position
extern std::vector<const double*> pX;  // X row of each position
extern std::vector<double> pV;         // V value of each position

// Puts solution i (column i of F and X, element i of V) at position i, for every i
// below NData, with FDim, XDim and NData already set: the rows are referenced in
// place, the V values copied bit for bit. Cost O(NData). Raises std::bad_alloc when
// memory runs out; what was obtained stays in the store until FreePopulation.
void LoadPopulation(const double* F, const double* X, const double* V);

// Exchanges positions i and k: their F and X row references and their V values.
// O(1); raises nothing.
inline void SwapRows(int32_t i, int32_t k) {
  std::swap(pF[i], pF[k]);
  std::swap(pX[i], pX[k]);
  std::swap(pV[i], pV[k]);
}

// Reorders positions 0 .. order.size() - 1 so that position p receives what stood
// at position order[p]: F and X references and V values together. order must be a
// permutation of 0 .. order.size() - 1. Cost O(order.size()); raises std::bad_alloc
// when its copies cannot be obtained (the store is then unchanged).
void PermutePositions(const std::vector<int32_t>& order);

// Releases the three position arrays and empties them, so that no reference to a
// row remains after the call. Safe to call on an empty store; raises nothing.
void FreePopulation();
}  // namespace velkor

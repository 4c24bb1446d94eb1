// SPDX-License-Identifier: BSD-3-Clause
// The filter stage of the Quastel module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor {

// Survivor marks of the last pass, one per input position: 1 survives, 0 removed
// (its V is no violation). Lives as long as the module and keeps its storage
// between calls.
extern std::vector<int32_t> existV;

// Marks in existV the feasible solutions (V <= 1e-5; a NaN V is infeasible) without
// a NaN objective that survive one pairwise dominance pass in input order among
// themselves, and counts them into SData.
// For each surviving j in ascending order, every later surviving k is tested with
// DominateRows(j, k): 1 removes k, -1 removes j, and j's pass runs on to the end either
// way. Cost O(NData^2 * FDim) dominance work at most, fewer as solutions drop out.
// Tests 64 later solutions per step, skipping words with none alive. Raises
// std::bad_alloc when existV or the working storage cannot be obtained.
void FilterDominated();

// Ascending positions of the survivors of the last pass (SData of them).
const std::vector<int32_t>& SurvivorPositions();

// Approximate working storage, in bytes, of one call with n solutions of fdim
// objectives on the calling thread alone (a team's members add their own rows): the
// store and the pass's arrays. For the out-of-memory message.
std::size_t FilterWorkingBytes(int32_t n, int32_t fdim);
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// The filter stage, on the state of one call (FilterDominated of the public header
// makes it and drops it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "call.h"
#include "store.h"

namespace velkor {

// One filter pass's state, made by the call and dropped at its end.
struct FilterState {
  explicit FilterState(Call& c) : call(c) {}
  Call& call;
  PopulationStore store;
  // Ascending positions of the survivors (the pass's marks, as a list).
  std::vector<int32_t> survivors;
};

// Lists in survivors, ascending, the feasible solutions (V <= 1e-5; a NaN V is
// infeasible) without a NaN objective that survive one pairwise dominance pass in
// input order among themselves. For each surviving j in ascending order,
// every later surviving k is tested with DominateRows(j, k): 1 removes k, -1
// removes j, and j's pass runs on to the end either way. Cost O(NData^2 * FDim)
// dominance work at most, fewer as solutions drop out. Tests 64 later solutions per
// step, skipping words with none alive. Raises std::bad_alloc when working storage
// cannot be obtained, and Stopped.
void FilterDominated(FilterState& f);

// Approximate working storage, in bytes, of one call with n solutions of fdim
// objectives on the calling thread alone (a team's members add their own rows): the
// store and the pass's arrays. For the out-of-memory message.
std::size_t FilterWorkingBytes(int32_t n, int32_t fdim);
}  // namespace velkor

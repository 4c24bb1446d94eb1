// SPDX-License-Identifier: BSD-3-Clause
// The ranking's recomputing form, for populations whose dominance bits do not fit
// the working-storage budget.
#pragma once

#include <cstdint>

#include "selection.h"

namespace velkor {

// Ranks positions 0 .. m-1 of the store into s.rankV as the stored form does, bit for
// bit (rank_detail::AssignRanks, `enough` as there), without storing the dominance
// relation: one pass over every pair counts the dominators, and each front's
// members' rows are computed again, against the unranked solutions only, to take
// them off the counts. Dominance tests: m^2 / 2 for the counts and m per member of
// the fronts ranked, run by a team; storage the objective table (two copies of
// m * FDim doubles), a few values per position, and m / 4 bytes plus (for the
// counts) m integers for each member of the team. Raises std::bad_alloc when its
// storage cannot be obtained, and Stopped when interrupted.
void RankByRecomputedRows(SelectionState& s, int32_t m, int32_t enough);
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// The stages of the selection: feasibility ordering, non-dominated ranking,
// density truncation and the driver that runs them, on the state of one call
// (SelectSurvivors, the public header, makes it and drops it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "call.h"
#include "store.h"

namespace velkor {

// One selection's state, made by the call and dropped at its end.
struct SelectionState {
  explicit SelectionState(Call& c) : call(c) {}
  Call& call;
  PopulationStore store;
  // Survivors wanted, at most store.NData (set before Select runs).
  int32_t SData = 0;
  // After SortFeasible: the number of feasible solutions (V < 1e-5) with a number in
  // every objective, at positions 0 .. FData-1, the ones that ranking takes.
  int32_t FData = 0;
  // After SortFeasible: the number of feasible solutions with a NaN objective
  // (failed evaluations), at positions FData .. FData+FailedData-1 in the
  // feasibility order. They rank behind every front as one front of their own, cut
  // by position.
  int32_t FailedData = 0;
  // After SortRank: the front number (1 = first front) of the solution at each
  // ranked position 0 .. FData-1.
  std::vector<int32_t> rankV;
};

// Orders the store by V, smallest first, as an exchange sort does (for each i and
// each later k, exchange when V[i] > V[k]; a NaN V counts as greater than every
// number and equal to another NaN), moving F, V and the input numbers together;
// then moves the feasible solutions (V < 1e-5) with a NaN objective behind the
// other feasible ones, each group keeping its order, and sets FData and FailedData
// to the two counts. O(NData log NData + feasible * FDim), no exchange sort is
// actually run. Raises std::bad_alloc when working storage runs out.
void SortFeasible(SelectionState& s);

// Ranks positions 0 .. FData-1 into epsilon non-dominated fronts (a front takes the
// unranked solutions with the fewest unranked dominators, which settles tolerance
// cycles), writes the ranks into rankV and orders those positions by rank as an
// exchange sort does, moving F, V and the input numbers together. Ranking stops
// once the fronts ranked hold at least SData solutions: the solutions left all get
// the next rank, which leaves the order of the first SData positions as full
// ranking leaves it. O(FData^2 * FDim) dominance tests. Storage, when
// RankingWorkingBytes(FData, FDim, true) fits the working-storage budget of the
// call's settings (core/budget.h): FData^2 bits, the objective table (two copies of
// FData * FDim doubles) and a few values per position for each thread at work; else
// the recomputing form (selection/rank_rows.h), the same without the bits, for
// about twice the tests. Raises std::bad_alloc when working storage runs out, and
// Stopped.
void SortRank(SelectionState& s);

// Approximate peak working storage, in bytes, of ranking m solutions with fdim
// objectives on the calling thread alone: with the dominance bits (stored true) or
// in the recomputing form. O(1).
std::size_t RankingWorkingBytes(int32_t m, int32_t fdim, bool stored);

// Thins the critical front at positions first .. last down to the places left below
// SData: removes, one at a time, the kept member with the largest density (sum of
// inverse distances to the other kept members, first of equals, NaN never
// displacing), then gathers the kept members into positions first .. SData-1,
// moving F, V and the input numbers together. Returns at once, by position, when
// SData == last or SData - 1 == first. O(n^2 * FDim) for a front of n members;
// storage a copy of its n * FDim objectives, a few values per member, and
// 8 min(n, 512) doubles for each thread at work; where a team computes the densities
// and at least n / 8 members go, also the table of the front's inverse distances,
// n * n doubles, when it fits (at most 8 MiB) and can be obtained. Raises
// std::bad_alloc when working storage runs out, and Stopped.
void SortDensity(SelectionState& s, int32_t first, int32_t last);

// Runs the selection on the loaded store with SData set: afterwards positions
// 0 .. SData-1 hold the survivors. Costs what its stages cost; raises
// std::bad_alloc when working storage runs out, and Stopped.
void Select(SelectionState& s);

// Approximate peak working storage, in bytes, of one selection of n solutions with
// fdim objectives on the calling thread alone (a team's members add scratch of their
// own, which they give up before a call fails), in the forms that the budget of
// `settings` chooses: the store and the largest of the stages' needs, the ranking's
// (RankingWorkingBytes), the thinning's rows and the order's copies. O(1) and a
// look at the budget; for the out-of-memory message.
std::size_t SelectionWorkingBytes(int32_t n, int32_t fdim, const Settings& settings);
}  // namespace velkor

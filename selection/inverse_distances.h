// SPDX-License-Identifier: BSD-3-Clause
// Inverse distances from one F row to many, vectorised, for the density stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"

namespace velkor {

// out[k] for k in [0, count): with d_k = sqrt(s_k), where s_k sums (row[t] - column
// k's objective t)^2 over t = 0 .. dim-1 in that order starting from 0.0, each
// product and sum rounded on its own, 1e10 where d_k < 1e-10 and 1 / d_k elsewhere. Objective t of column k is at table[t * stride + k];
// nothing past column count - 1 is read. Bit for bit what the scalar rule gives,
// with the instruction set the caller chose (ActiveInstructionSet once per stage;
// one that InstructionSetRuns). Cost O(count * dim); raises nothing.
void InverseDistancesToUsing(InstructionSet isa, const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* out);

// Of slots [0, count) after an update, the first holding the largest density that
// is not NaN, with that density; density -inf and slot `count` when there is none.
struct DensestSlot {
  double density;
  std::size_t slot;
};

// One removal's update in one pass: den[k] = den[k] - v_k for k in [0, count), v_k
// the inverse distance that InverseDistancesToUsing gives for column k (bit for bit),
// and the densest slot of the updated range as DensestSlot describes (a later slot
// wins only when strictly greater; a NaN never wins). Cost O(count * dim); raises
// nothing.
DensestSlot SubtractInverseDistancesUsing(InstructionSet isa, const double* row, const double* table,
                                          std::size_t stride, int32_t dim, std::size_t count, double* den);

// The same update with the terms given: den[k] = den[k] - terms[k] for k in
// [0, count), and the densest slot of the updated range as above. With terms a row
// of inverse distances that InverseDistancesToUsing gave, the bits are those of
// SubtractInverseDistancesUsing. Cost O(count); raises nothing.
DensestSlot SubtractStoredUsing(InstructionSet isa, const double* terms, std::size_t count, double* den);
}  // namespace velkor

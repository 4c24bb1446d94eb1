// SPDX-License-Identifier: BSD-3-Clause
// Inverse distances from one F row to many, vectorised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"

// out[k] = FDen(sqrt(s_k)) for k in [0, count), where s_k sums (row[t] - column k's
// objective t)^2 over t = 0 .. dim-1 in that order starting from 0.0, each product
// and sum rounded on its own. Objective t of column k is at table[t * stride + k].
// Bit for bit what the scalar rule gives; AVX where the processor has it and
// VELKOR_SIMD allows it (ActiveInstructionSet), SSE2 otherwise. Callers in a loop
// resolve the instruction set once and use InverseDistancesToUsing.
void InverseDistancesTo(const double* row, const double* table, std::size_t stride, int32_t dim,
                        std::size_t count, double* out);

// The same with the instruction set chosen by the caller (Avx only where
// CpuHasAvx()).
void InverseDistancesToUsing(InstructionSet isa, const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* out);

// Of slots [0, count) after an update, the first holding the largest density that
// is not NaN, with that density; density -inf and slot `count` when there is none.
struct DensestSlot {
  double density;
  std::size_t slot;
};

// One removal's update in one pass: den[k] = den[k] - v_k for k in [0, count), v_k
// the inverse distance InverseDistancesTo gives for column k (bit for bit), and the
// densest slot of the updated range as DensestSlot describes (a later slot wins only
// when strictly greater; a NaN never wins).
DensestSlot SubtractInverseDistancesUsing(InstructionSet isa, const double* row, const double* table,
                                          std::size_t stride, int32_t dim, std::size_t count, double* den);

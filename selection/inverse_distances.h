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

// Inverse distances from one F row to many, vectorised.
#pragma once

#include <cstddef>
#include <cstdint>

// out[k] = FDen(sqrt(s_k)) for k in [0, count), where s_k sums (row[t] - column k's
// objective t)^2 over t = 0 .. dim-1 in that order starting from 0.0, each product
// and sum rounded on its own. Objective t of column k is at table[t * stride + k].
// Bit for bit what the scalar rule gives; AVX where available, SSE2 otherwise.
void InverseDistancesTo(const double* row, const double* table, std::size_t stride, int32_t dim,
                        std::size_t count, double* out);

// The same with the instruction set chosen by the caller (avx only where
// CpuHasAvx()), so that tests can hold both paths to the scalar rule.
void InverseDistancesToUsing(bool avx, const double* row, const double* table, std::size_t stride, int32_t dim,
                             std::size_t count, double* out);

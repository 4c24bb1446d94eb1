// SPDX-License-Identifier: BSD-3-Clause
// Dominance of one solution against many at once, 64 solutions to a bit word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cpu_features.h"

namespace velkor {

// Objective-major copy of F rows for the block test: objective t of solution k is
// at data[t * stride + k], stride = PaddedStride(count) (core/padding.h), so the
// storage follows count * dim with at most 7 entries of padding per objective. The
// padding is NaN, which dominates nothing and is dominated by nothing; the kernels
// read the last word only up to the vector that holds solution count - 1 (an
// eight-lane vector that reaches past the stride is read only up to it), and its
// bits past count read 0.
// Each table keeps the instruction set it is built with (the call's) for
// DominateRowAgainst.
struct ObjectiveTable {
  int32_t dim = 0;
  std::size_t count = 0, words = 0, stride = 0;
  InstructionSet isa = InstructionSet::Baseline;
  std::unique_ptr<double[]> data;
  std::unique_ptr<double[]> shifted;  // data[i] + 1e-5, as the no-worse test forms it

  // Copies rows[0 .. count-1] (dim objectives each), for kernels of isa. Cost
  // O(count * dim); raises std::bad_alloc when the storage cannot be obtained.
  ObjectiveTable(const double* const* rows, std::size_t count, int32_t dim, InstructionSet isa);
};

// For the table's solution `member` against its solutions 64*w .. 64*w+63, for each
// word w in [w0, w1): bit b of wins[w] is set when member dominates solution
// 64*w+b, bit b of losses[w] when that solution dominates member and member does
// not dominate it: the codes 1 and -1 of DominateRows(member, solution) bit for bit.
// Where active is given, words with active[w] == 0 are skipped and read as 0; words
// outside [w0, w1) are not written. Uses the table's instruction set (SSE2, AVX or
// AVX-512 on x86-64, NEON or scalar code on arm64); the results are the same. Cost
// O((w1 - w0) * 64 * dim); raises nothing.
void DominateRowAgainst(const ObjectiveTable& table, std::size_t member, std::size_t w0, std::size_t w1,
                        const uint64_t* active, uint64_t* wins, uint64_t* losses);

// The same with the instruction set chosen by the caller (one that
// InstructionSetRuns), so that tests can hold every path to the scalar rule.
void DominateRowAgainstUsing(InstructionSet isa, const ObjectiveTable& table, std::size_t member, std::size_t w0,
                             std::size_t w1, const uint64_t* active, uint64_t* wins, uint64_t* losses);

// Bits of a word above bit b (b in 0..63).
inline uint64_t BitsAbove(int32_t b) { return b >= 63 ? 0 : ~uint64_t{0} << (b + 1); }
}  // namespace velkor

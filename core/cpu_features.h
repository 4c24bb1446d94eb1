// SPDX-License-Identifier: BSD-3-Clause
// Run-time choice of instruction set: the shipped code targets baseline x86-64
// (SSE2) and uses AVX or AVX-512 only where the processor and the operating system
// report them; on arm64 the baseline is the portable scalar code and NEON, which
// every arm64 processor has, is the default. Every kernel gives the same bits on
// every path. Each value's kernels are its lane type in core/lanes.h, which
// WithLanes picks. (The enumeration InstructionSet is the public header's.)
#pragma once

#include <optional>

#include "velkor.h"

namespace velkor {

// Whether the processor (and the operating system) supports AVX; false off x86-64.
// The first call asks the processor; later calls return what it said. Raises
// nothing.
bool CpuHasAvx();

// The same for AVX512F (with the system saving its registers); false off x86-64.
bool CpuHasAvx512();

// Whether this processor runs isa's kernels: Baseline always, Avx and Avx512 as the
// processor reports them, Neon on every arm64 processor. Raises nothing.
bool InstructionSetRuns(InstructionSet isa);

// The name VELKOR_SIMD gives isa: "baseline", "avx", "avx512" or "neon". Raises
// nothing.
const char* InstructionSetName(InstructionSet isa);

// The widest instruction set that the processor runs. Raises nothing.
InstructionSet BestInstructionSet();

// The instruction set that a call's settings choose: the one asked for when this
// processor runs it, else (none asked for, or one it does not run) the best it has.
// Raises nothing.
InstructionSet ChosenInstructionSet(const std::optional<InstructionSet>& asked);
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// Run-time choice of instruction set: the shipped code targets baseline x86-64 and
// uses wider vectors only where the processor reports them. Every kernel gives the
// same bits on either path. Off x86-64 there is one path, the portable one, and
// both choices run it. Each value's kernels are its lane type in core/lanes.h,
// which WithLanes picks.
#pragma once

namespace velkor {

enum class InstructionSet { Baseline, Avx };

// Whether the processor (and the operating system) supports AVX; false off x86-64.
// The first call asks the processor; later calls return what it said. Raises
// nothing.
bool CpuHasAvx();

// The instruction set for this call: the environment variable VELKOR_SIMD set to
// "baseline" forces the baseline kernels; unset, "auto" or any other value picks
// the best the processor has. Reads the environment on every call, so a stage
// resolves it once when it starts and passes it down. Raises nothing.
InstructionSet ActiveInstructionSet();
}  // namespace velkor

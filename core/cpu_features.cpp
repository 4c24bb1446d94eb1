// SPDX-License-Identifier: BSD-3-Clause
#include "cpu_features.h"

#include "portable.h"

namespace velkor {

// Caches what the processor reports and turns a request into an instruction set that can run here,
// falling back to the widest.
bool CpuHasAvx() {
  static const bool avx = ProcessorHasAvx();
  return avx;
}

bool CpuHasAvx512() {
  static const bool avx512 = ProcessorHasAvx512();
  return avx512;
}

bool InstructionSetRuns(InstructionSet isa) {
  switch (isa) {
    case InstructionSet::Baseline: return true;
    case InstructionSet::Avx: return CpuHasAvx();
    case InstructionSet::Avx512: return CpuHasAvx512();
    case InstructionSet::Neon: return PORTABLE_ARM64 != 0;
  }
  // Reached only by a value outside the enumeration, which ChosenInstructionSet then replaces.
  return false;
}

const char* InstructionSetName(InstructionSet isa) {
  switch (isa) {
    case InstructionSet::Baseline: return "baseline";
    case InstructionSet::Avx: return "avx";
    case InstructionSet::Avx512: return "avx512";
    case InstructionSet::Neon: return "neon";
  }
  return "?";
}

InstructionSet BestInstructionSet() {
  // Widest first: testing AVX earlier would hide AVX-512 on processors that have both.
  if (CpuHasAvx512()) return InstructionSet::Avx512;
  if (CpuHasAvx()) return InstructionSet::Avx;
  if (InstructionSetRuns(InstructionSet::Neon)) return InstructionSet::Neon;
  return InstructionSet::Baseline;
}

InstructionSet ChosenInstructionSet(const std::optional<InstructionSet>& asked) {
  // An empty optional is never dereferenced; Avx512 asked where only AVX runs gives Avx.
  return asked.has_value() && InstructionSetRuns(*asked) ? *asked : BestInstructionSet();
}
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

#include "portable.h"

namespace velkor {

bool CpuHasAvx() {
  static const bool avx = ProcessorHasAvx();
  return avx;
}

InstructionSet ActiveInstructionSet() {
  const char* choice = std::getenv("VELKOR_SIMD");
  if (choice != nullptr && std::strcmp(choice, "baseline") == 0) return InstructionSet::Baseline;
  return CpuHasAvx() ? InstructionSet::Avx : InstructionSet::Baseline;
}
}  // namespace velkor

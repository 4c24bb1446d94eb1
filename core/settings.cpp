// SPDX-License-Identifier: BSD-3-Clause
// The settings' texts as the host layers read them from the environment (the
// parse of each text is beside its subject: core/thread_count.cpp, core/budget.cpp).
#include <cstring>
#include <initializer_list>

#include "budget.h"
#include "cpu_features.h"
#include "parallel.h"

namespace velkor {

Settings SettingsFromTexts(const char* threads, const char* simd, const char* memoryMegabytes) {
  Settings s;
  s.threads = ParseThreadCount(threads);
  if (simd != nullptr) {
    for (InstructionSet isa : {InstructionSet::Baseline, InstructionSet::Avx, InstructionSet::Avx512,
                               InstructionSet::Neon})
      if (std::strcmp(simd, InstructionSetName(isa)) == 0) s.instructionSet = isa;
  }
  s.memoryMegabytes = ParseMemoryMegabytes(memoryMegabytes);
  return s;
}
}  // namespace velkor

// Run-time choice of instruction set: the shipped code targets baseline x86-64 and
// uses wider vectors only where the processor reports them. Every kernel gives the
// same bits on either path.
#pragma once

inline bool CpuHasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

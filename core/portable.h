// SPDX-License-Identifier: BSD-3-Clause
// The few things standard C++17 does not say how to write: bit scans, population
// counts, asking the processor for AVX and AVX-512, marking a function for either
// instruction set and inlining a whole kernel into it, the CPUs a process may run
// on, a pause for a spinning thread, a point that control never reaches, and a
// catch clause for a forced unwinding.
// Sources include it where they need one of these. System-specific code outside it stays where its subject is: the
// threads and their signal masks (core/native_thread.*, POSIX or Windows), the
// pool's process id, fork and unload handling and the finding of the other modules'
// pools (core/kept_workers.cpp), the working-storage budget's questions to the
// system (core/budget.cpp), the lane types' intrinsics (core/lanes.h), and the
// export of the entry points (mex/host.h); the rest is standard C++.
// Branches for GCC and Clang (including MinGW-w64) and for Microsoft's compiler.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#define PORTABLE_MSVC 1
#include <intrin.h>
#else
#define PORTABLE_MSVC 0
#endif

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
// The two Windows functions used below, declared here rather than through
// <windows.h>, whose macros would reach every source that includes this header.
extern "C" __declspec(dllimport) void* __stdcall GetCurrentProcess();
extern "C" __declspec(dllimport) int __stdcall GetProcessAffinityMask(void* process, unsigned long long* mask,
                                                                       unsigned long long* systemMask);
#endif

// 1 on x86-64, where the SSE2 baseline and the optional AVX kernels are compiled;
// 0 elsewhere (arm64), where only the portable scalar kernels are.
#if defined(__x86_64__) || defined(_M_X64)
#define PORTABLE_X86_64 1
#include <immintrin.h>
#if !PORTABLE_MSVC
#include <cpuid.h>
#endif
#else
#define PORTABLE_X86_64 0
#endif

// 1 on arm64, where NEON (two doubles a register) is part of every processor and
// of the baseline instruction set; 0 elsewhere.
#if defined(__aarch64__) || defined(_M_ARM64)
#define PORTABLE_ARM64 1
#include <arm_neon.h>
#else
#define PORTABLE_ARM64 0
#endif

// Marks a function that uses AVX instructions although the build targets baseline
// x86-64. GCC and Clang need the attribute to accept the intrinsics; Microsoft's
// compiler accepts them in any function.
#if PORTABLE_X86_64 && !PORTABLE_MSVC
#define PORTABLE_TARGET_AVX __attribute__((target("avx")))
#else
#define PORTABLE_TARGET_AVX
#endif

// The same for AVX-512's foundation (AVX512F), the only part of AVX-512 the
// kernels use: eight-double registers and the opmask registers.
#if PORTABLE_X86_64 && !PORTABLE_MSVC
#define PORTABLE_TARGET_AVX512 __attribute__((target("avx512f")))
#else
#define PORTABLE_TARGET_AVX512
#endif

// Asks GCC and Clang to inline every call made inside the function, and every call
// that such inlining brings in, so that the whole of it is compiled with the
// function's own instruction set (see core/lanes.h). Microsoft's compiler has no
// such attribute and needs none there.
#if !PORTABLE_MSVC
#define PORTABLE_FLATTEN __attribute__((flatten))
#else
#define PORTABLE_FLATTEN
#endif

// Inlines a function at every call. Clang's flatten inlines only the calls written in
// the function itself, not those that inlining brings in, so each function between
// an AVX entry point and the lane operations carries this: inlined up to the entry
// point, its lane operations are compiled for AVX there and inlined in turn (left
// in a function compiled for the baseline, each would stay a call).
#if PORTABLE_MSVC
#define PORTABLE_ALWAYS_INLINE __forceinline
#else
#define PORTABLE_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

// Marks a point that control never reaches, such as the end of a function after a
// call that does not return but is not declared [[noreturn]].
#if PORTABLE_MSVC
#define PORTABLE_UNREACHABLE() __assume(0)
#else
#define PORTABLE_UNREACHABLE() __builtin_unreachable()
#endif

// A catch clause that lets a forced unwinding pass, to be put before a catch (...):
// glibc ends a thread (pthread_exit, a cancellation, an interpreter ending a daemon
// thread at its exit) by unwinding its stack with an exception that a catch-all
// must rethrow, or the process aborts. Empty where there is no such unwinding.
#if defined(__GLIBC__) && defined(__GLIBCXX__)
#include <cxxabi.h>
#define PORTABLE_RETHROW_FORCED_UNWIND \
  catch (abi::__forced_unwind&) {      \
    throw;                             \
  }
#else
#define PORTABLE_RETHROW_FORCED_UNWIND
#endif

namespace velkor {

// Index of the lowest set bit of x; x must not be 0.
inline int CountTrailingZeros(uint64_t x) {
#if PORTABLE_MSVC
  unsigned long index = 0;
  _BitScanForward64(&index, x);
  return static_cast<int>(index);
#else
  return __builtin_ctzll(x);
#endif
}

// Number of set bits of x. Baseline x86-64 has no population-count instruction
// (GCC would call a library routine), so there the bits are added in registers;
// arm64 has one, which the GCC builtin becomes.
inline int32_t CountBits(uint64_t x) {
#if !PORTABLE_MSVC && (defined(__POPCNT__) || defined(__aarch64__))
  return static_cast<int32_t>(__builtin_popcountll(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int32_t>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// True when the processor and the operating system support AVX: cpuid leaf 1
// reports AVX and XSAVE enabled by the system (bits 28 and 27 of ecx), and the
// register XCR0 says that the system saves the SSE and AVX state (bits 1 and 2).
// The processor is asked directly rather than through the compiler's runtime
// (__builtin_cpu_supports), whose symbols macOS's libSystem does not export.
// Always false off x86-64. Costs one cpuid and one xgetbv; raises nothing.
inline bool ProcessorHasAvx() {
#if !PORTABLE_X86_64
  return false;
#else
  unsigned int ecx = 0;
#if PORTABLE_MSVC
  int info[4];
  __cpuid(info, 1);
  ecx = static_cast<unsigned int>(info[2]);
#else
  unsigned int eax = 0, ebx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
#endif
  const bool osSaves = (ecx & (1u << 27)) != 0, avx = (ecx & (1u << 28)) != 0;
  if (!osSaves || !avx) return false;
#if PORTABLE_MSVC
  const unsigned long long xcr0 = _xgetbv(0);
#else
  unsigned int lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));
  const unsigned long long xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
  return (xcr0 & 6) == 6;
#endif
}

// True when the processor and the operating system support AVX512F: AVX as above,
// cpuid leaf 7 reports AVX512F (bit 16 of ebx), and XCR0 says that the system
// saves the opmask registers and the upper halves and upper sixteen of the ZMM
// registers (bits 5, 6 and 7) besides the SSE and AVX state. Always false off
// x86-64. Costs three cpuid and two xgetbv; raises nothing.
inline bool ProcessorHasAvx512() {
#if !PORTABLE_X86_64
  return false;
#else
  if (!ProcessorHasAvx()) return false;
  unsigned int ebx = 0;
#if PORTABLE_MSVC
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuidex(info, 7, 0);
  ebx = static_cast<unsigned int>(info[1]);
  const unsigned long long xcr0 = _xgetbv(0);
#else
  unsigned int eax = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  unsigned int lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));
  const unsigned long long xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
  return (ebx & (1u << 16)) != 0 && (xcr0 & 0xe6) == 0xe6;
#endif
}

// Number of CPUs in this process's affinity mask, which respects a job scheduler's
// or a container's limit; 0 where the system does not say (the caller then falls
// back to std::thread::hardware_concurrency).
inline int32_t AffinityCpuCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<int32_t>(CPU_COUNT(&set));
  return 0;
#elif defined(_WIN32)
  unsigned long long mask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mask, &systemMask) == 0) return 0;
  int32_t count = 0;
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
#else
  return 0;
#endif
}

// Tells the processor that the thread is spinning on a flag (x86-64's pause).
inline void SpinPause() {
#if PORTABLE_X86_64
  _mm_pause();
#endif
}
}  // namespace velkor

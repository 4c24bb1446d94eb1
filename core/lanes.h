// SPDX-License-Identifier: BSD-3-Clause
// Lanes of doubles for the kernels: one type per instruction set, all with the same
// operations, so that each kernel is written once, as a template over its lane type,
// and WithLanes picks the type for an InstructionSet.
//
// Every operation acts on each lane alone as the scalar operation does: each sum,
// difference, product, quotient and square root is one IEEE operation rounded on
// its own, and each comparison is an ordered one (false where a NaN takes part). A
// kernel therefore gives the same bits with every lane type. A Mask holds one flag
// per lane (all bits of the lane set, or none, in the vector types).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "cpu_features.h"
#include "portable.h"

namespace velkor {

// One double at a time: the baseline kernels off x86-64, and the tails of the
// vector kernels that do not fill a vector.
struct ScalarLanes {
  using Value = double;
  using Mask = bool;
  static constexpr std::size_t kWidth = 1;

  static Value Set(double x) { return x; }
  static Value Load(const double* p) { return *p; }
  static void Store(double* p, Value v) { *p = v; }
  static Value Add(Value a, Value b) { return a + b; }
  static Value Sub(Value a, Value b) { return a - b; }
  static Value Mul(Value a, Value b) { return a * b; }
  static Value Div(Value a, Value b) { return a / b; }
  static Value Sqrt(Value a) { return std::sqrt(a); }
  // Lane l holds l.
  static Value Index() { return 0.0; }

  static Mask Less(Value a, Value b) { return a < b; }
  static Mask LessEqual(Value a, Value b) { return a <= b; }
  static Mask Greater(Value a, Value b) { return a > b; }
  static Mask AllTrue() { return true; }
  static Mask And(Mask a, Mask b) { return a && b; }
  static Mask Or(Mask a, Mask b) { return a || b; }
  // b and not a, lane by lane.
  static Mask AndNot(Mask a, Mask b) { return !a && b; }
  // m and a <= b; m and not a < b (true where a NaN takes part), lane by lane.
  static Mask LessEqualAnd(Mask m, Value a, Value b) { return And(m, LessEqual(a, b)); }
  static Mask NotLessAnd(Mask m, Value a, Value b) { return AndNot(Less(a, b), m); }
  // m ? a : b, lane by lane.
  static Value Select(Mask m, Value a, Value b) { return m ? a : b; }
  // Bit l set when lane l of m is.
  static uint32_t Bits(Mask m) { return m ? 1u : 0u; }
};

#if PORTABLE_X86_64
// Two doubles in an SSE2 register: part of every x86-64 processor.
struct Sse2Lanes {
  using Value = __m128d;
  using Mask = __m128d;
  static constexpr std::size_t kWidth = 2;

  static Value Set(double x) { return _mm_set1_pd(x); }
  static Value Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, Value v) { _mm_storeu_pd(p, v); }
  static Value Add(Value a, Value b) { return _mm_add_pd(a, b); }
  static Value Sub(Value a, Value b) { return _mm_sub_pd(a, b); }
  static Value Mul(Value a, Value b) { return _mm_mul_pd(a, b); }
  static Value Div(Value a, Value b) { return _mm_div_pd(a, b); }
  static Value Sqrt(Value a) { return _mm_sqrt_pd(a); }
  static Value Index() { return _mm_set_pd(1.0, 0.0); }

  static Mask Less(Value a, Value b) { return _mm_cmplt_pd(a, b); }
  static Mask LessEqual(Value a, Value b) { return _mm_cmple_pd(a, b); }
  static Mask Greater(Value a, Value b) { return _mm_cmpgt_pd(a, b); }
  static Mask AllTrue() { return _mm_castsi128_pd(_mm_set1_epi64x(-1)); }
  static Mask And(Mask a, Mask b) { return _mm_and_pd(a, b); }
  static Mask Or(Mask a, Mask b) { return _mm_or_pd(a, b); }
  static Mask AndNot(Mask a, Mask b) { return _mm_andnot_pd(a, b); }
  // m and a <= b; m and not a < b (true where a NaN takes part), lane by lane.
  static Mask LessEqualAnd(Mask m, Value a, Value b) { return And(m, LessEqual(a, b)); }
  static Mask NotLessAnd(Mask m, Value a, Value b) { return AndNot(Less(a, b), m); }
  static Value Select(Mask m, Value a, Value b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static uint32_t Bits(Mask m) { return static_cast<uint32_t>(_mm_movemask_pd(m)); }
};

// Four doubles in an AVX register, for processors that have AVX (CpuHasAvx). Every
// operation is compiled for AVX; a kernel runs with these lanes only through
// WithLanes, which compiles the whole kernel for AVX. The register is wrapped in a
// struct so that a kernel template, compiled for the baseline, may pass it around
// before it is inlined (a bare AVX vector would change the calling convention
// there, which Clang rejects).
struct AvxLanes {
  struct Value {
    __m256d v;
  };
  using Mask = Value;
  static constexpr std::size_t kWidth = 4;

  PORTABLE_TARGET_AVX static Value Set(double x) { return {_mm256_set1_pd(x)}; }
  PORTABLE_TARGET_AVX static Value Load(const double* p) { return {_mm256_loadu_pd(p)}; }
  PORTABLE_TARGET_AVX static void Store(double* p, Value v) { _mm256_storeu_pd(p, v.v); }
  PORTABLE_TARGET_AVX static Value Add(Value a, Value b) { return {_mm256_add_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Value Sub(Value a, Value b) { return {_mm256_sub_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Value Mul(Value a, Value b) { return {_mm256_mul_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Value Div(Value a, Value b) { return {_mm256_div_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Value Sqrt(Value a) { return {_mm256_sqrt_pd(a.v)}; }
  PORTABLE_TARGET_AVX static Value Index() { return {_mm256_set_pd(3.0, 2.0, 1.0, 0.0)}; }

  PORTABLE_TARGET_AVX static Mask Less(Value a, Value b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
  PORTABLE_TARGET_AVX static Mask LessEqual(Value a, Value b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
  PORTABLE_TARGET_AVX static Mask Greater(Value a, Value b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
  PORTABLE_TARGET_AVX static Mask AllTrue() { return {_mm256_castsi256_pd(_mm256_set1_epi64x(-1))}; }
  PORTABLE_TARGET_AVX static Mask And(Mask a, Mask b) { return {_mm256_and_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Mask Or(Mask a, Mask b) { return {_mm256_or_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX static Mask AndNot(Mask a, Mask b) { return {_mm256_andnot_pd(a.v, b.v)}; }
  // m and a <= b; m and not a < b (true where a NaN takes part), lane by lane.
  PORTABLE_TARGET_AVX static Mask LessEqualAnd(Mask m, Value a, Value b) { return And(m, LessEqual(a, b)); }
  PORTABLE_TARGET_AVX static Mask NotLessAnd(Mask m, Value a, Value b) { return AndNot(Less(a, b), m); }
  // With the bitwise operations: GCC turns _mm256_blendv_pd under AVX alone (no
  // AVX2) into a select that it takes apart lane by lane, at several times the cost.
  PORTABLE_TARGET_AVX static Value Select(Mask m, Value a, Value b) {
    return {_mm256_or_pd(_mm256_and_pd(m.v, a.v), _mm256_andnot_pd(m.v, b.v))};
  }
  PORTABLE_TARGET_AVX static uint32_t Bits(Mask m) { return static_cast<uint32_t>(_mm256_movemask_pd(m.v)); }
};

// Eight doubles in an AVX-512 register, for processors that have AVX512F
// (CpuHasAvx512), wrapped and compiled as AvxLanes are. A mask is an opmask
// register, one bit per lane; every operation here is AVX512F alone.
struct Avx512Lanes {
  struct Value {
    __m512d v;
  };
  using Mask = __mmask8;
  static constexpr std::size_t kWidth = 8;

  PORTABLE_TARGET_AVX512 static Value Set(double x) { return {_mm512_set1_pd(x)}; }
  PORTABLE_TARGET_AVX512 static Value Load(const double* p) { return {_mm512_loadu_pd(p)}; }
  // The first `lanes` (below 8) doubles at p, NaN in the other lanes, reading nothing
  // past them: for the last vector of an objective whose stride (core/padding.h, a
  // multiple of 4) ends inside it.
  PORTABLE_TARGET_AVX512 static Value LoadFirst(const double* p, std::size_t lanes) {
    const __mmask8 m = static_cast<__mmask8>((1u << lanes) - 1);
    return {_mm512_mask_loadu_pd(_mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()), m, p)};
  }
  PORTABLE_TARGET_AVX512 static void Store(double* p, Value v) { _mm512_storeu_pd(p, v.v); }
  PORTABLE_TARGET_AVX512 static Value Add(Value a, Value b) { return {_mm512_add_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX512 static Value Sub(Value a, Value b) { return {_mm512_sub_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX512 static Value Mul(Value a, Value b) { return {_mm512_mul_pd(a.v, b.v)}; }
  PORTABLE_TARGET_AVX512 static Value Div(Value a, Value b) { return {_mm512_div_pd(a.v, b.v)}; }
  // The masked form with every lane set: the plain one passes GCC an undefined
  // vector, which it warns of.
  PORTABLE_TARGET_AVX512 static Value Sqrt(Value a) { return {_mm512_mask_sqrt_pd(a.v, 0xff, a.v)}; }
  PORTABLE_TARGET_AVX512 static Value Index() { return {_mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0)}; }

  PORTABLE_TARGET_AVX512 static Mask Less(Value a, Value b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ); }
  PORTABLE_TARGET_AVX512 static Mask LessEqual(Value a, Value b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ); }
  PORTABLE_TARGET_AVX512 static Mask Greater(Value a, Value b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ); }
  PORTABLE_TARGET_AVX512 static Mask AllTrue() { return static_cast<Mask>(0xff); }
  PORTABLE_TARGET_AVX512 static Mask And(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  PORTABLE_TARGET_AVX512 static Mask Or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  PORTABLE_TARGET_AVX512 static Mask AndNot(Mask a, Mask b) { return static_cast<Mask>(~a & b); }
  // One compare under a mask each: the opmask instructions do the and.
  PORTABLE_TARGET_AVX512 static Mask LessEqualAnd(Mask m, Value a, Value b) {
    return _mm512_mask_cmp_pd_mask(m, a.v, b.v, _CMP_LE_OQ);
  }
  PORTABLE_TARGET_AVX512 static Mask NotLessAnd(Mask m, Value a, Value b) {
    return _mm512_mask_cmp_pd_mask(m, a.v, b.v, _CMP_NLT_UQ);
  }
  // The blend takes its second vector where the mask is set.
  PORTABLE_TARGET_AVX512 static Value Select(Mask m, Value a, Value b) { return {_mm512_mask_blend_pd(m, b.v, a.v)}; }
  PORTABLE_TARGET_AVX512 static uint32_t Bits(Mask m) { return m; }
};

// The lanes of InstructionSet::Baseline.
using BaselineLanes = Sse2Lanes;

namespace lanes_detail {
// Kernel::Run<AvxLanes>(args...), compiled for AVX. The kernel's template cannot
// carry the AVX attribute itself (its baseline instantiations would then be AVX code
// too), so this function carries it, and flatten inlines the kernel and every lane
// operation inside it here, where they are compiled for AVX.
template <typename Kernel, typename... Args>
PORTABLE_TARGET_AVX PORTABLE_FLATTEN auto RunAvx(Args&&... args) {
  return Kernel::template Run<AvxLanes>(std::forward<Args>(args)...);
}

// The same for Avx512Lanes, compiled for AVX512F.
template <typename Kernel, typename... Args>
PORTABLE_TARGET_AVX512 PORTABLE_FLATTEN auto RunAvx512(Args&&... args) {
  return Kernel::template Run<Avx512Lanes>(std::forward<Args>(args)...);
}
}  // namespace lanes_detail
#else
// Off x86-64 the baseline is the portable lanes.
using BaselineLanes = ScalarLanes;
#endif

#if PORTABLE_ARM64
// Two doubles in a NEON register: part of every arm64 processor and of the
// baseline arm64 instruction set, so no function needs an attribute for them. A
// mask holds all bits of a lane set, or none.
struct NeonLanes {
  using Value = float64x2_t;
  using Mask = uint64x2_t;
  static constexpr std::size_t kWidth = 2;

  static Value Set(double x) { return vdupq_n_f64(x); }
  static Value Load(const double* p) { return vld1q_f64(p); }
  static void Store(double* p, Value v) { vst1q_f64(p, v); }
  static Value Add(Value a, Value b) { return vaddq_f64(a, b); }
  static Value Sub(Value a, Value b) { return vsubq_f64(a, b); }
  static Value Mul(Value a, Value b) { return vmulq_f64(a, b); }
  static Value Div(Value a, Value b) { return vdivq_f64(a, b); }
  static Value Sqrt(Value a) { return vsqrtq_f64(a); }
  static Value Index() { return vsetq_lane_f64(1.0, vdupq_n_f64(0.0), 1); }

  static Mask Less(Value a, Value b) { return vcltq_f64(a, b); }
  static Mask LessEqual(Value a, Value b) { return vcleq_f64(a, b); }
  static Mask Greater(Value a, Value b) { return vcgtq_f64(a, b); }
  static Mask AllTrue() { return vdupq_n_u64(~uint64_t{0}); }
  static Mask And(Mask a, Mask b) { return vandq_u64(a, b); }
  static Mask Or(Mask a, Mask b) { return vorrq_u64(a, b); }
  // vbic(x, y) is x and not y.
  static Mask AndNot(Mask a, Mask b) { return vbicq_u64(b, a); }
  // m and a <= b; m and not a < b (true where a NaN takes part), lane by lane.
  static Mask LessEqualAnd(Mask m, Value a, Value b) { return And(m, LessEqual(a, b)); }
  static Mask NotLessAnd(Mask m, Value a, Value b) { return AndNot(Less(a, b), m); }
  static Value Select(Mask m, Value a, Value b) { return vbslq_f64(m, a, b); }
  static uint32_t Bits(Mask m) {
    return static_cast<uint32_t>((vgetq_lane_u64(m, 0) & 1) | ((vgetq_lane_u64(m, 1) & 1) << 1));
  }
};
#endif

// Kernel::Run<L>(args...) with the lane type L of isa: the one place that turns an
// instruction set into code. The switch has a case for every InstructionSet value
// and no default, so that a value added without its case fails the project's build
// (-Werror=switch; a warning elsewhere). isa must be one that the processor runs
// (InstructionSetRuns); a value of another architecture runs the baseline.
template <typename Kernel, typename... Args>
auto WithLanes(InstructionSet isa, Args&&... args) {
  switch (isa) {
    case InstructionSet::Baseline:
      return Kernel::template Run<BaselineLanes>(std::forward<Args>(args)...);
    case InstructionSet::Avx:
#if PORTABLE_X86_64
      return lanes_detail::RunAvx<Kernel>(std::forward<Args>(args)...);
#else
      return Kernel::template Run<BaselineLanes>(std::forward<Args>(args)...);
#endif
    case InstructionSet::Avx512:
#if PORTABLE_X86_64
      return lanes_detail::RunAvx512<Kernel>(std::forward<Args>(args)...);
#else
      return Kernel::template Run<BaselineLanes>(std::forward<Args>(args)...);
#endif
    case InstructionSet::Neon:
#if PORTABLE_ARM64
      return Kernel::template Run<NeonLanes>(std::forward<Args>(args)...);
#else
      return Kernel::template Run<BaselineLanes>(std::forward<Args>(args)...);
#endif
  }
  // Not reached: isa is one of the values above.
  return Kernel::template Run<BaselineLanes>(std::forward<Args>(args)...);
}
}  // namespace velkor

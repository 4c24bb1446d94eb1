// SPDX-License-Identifier: BSD-3-Clause
// One fixed set of calls of both modules, hashed: every target (Linux x86-64,
// Windows x64, Linux arm64) and every instruction-set path must give the same
// digest, the one committed below. The populations are made with additions,
// multiplications, divisions and square roots only, which every target rounds the
// same way, and include large fronts thinned by density on many objectives, where a
// fused multiply-add would change the bits.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_features.h"
#include "environment.h"
#include "generators.h"
#include "module_io.h"

namespace {

// The digest of the calls below, as every target computes it.
constexpr uint64_t kExpectedDigest = 0x73a14e68682dfb98ULL;

// FNV-1a over bytes, 64-bit.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ULL;
  void Byte(unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  void Word(uint64_t w) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<unsigned char>(w >> (8 * i)));
  }
  void Values(const std::vector<double>& v) {
    Word(v.size());
    for (double x : v) Word(testio::Bits(x));
  }
  void Add(const testio::Outcome& o) {
    Word(o.failed ? 1 : 0);
    for (char c : o.error) Byte(static_cast<unsigned char>(c));
    for (std::size_t s : {o.f2Rows, o.f2Cols, o.x2Rows, o.x2Cols, o.v2Rows, o.v2Cols}) Word(s);
    Values(o.F2);
    Values(o.X2);
    Values(o.V2);
  }
};

// A population of n solutions on fdim objectives. Kinds: 0 scattered values,
// 1 a curved front (points of a sphere's positive orthant: one front, thinned by
// density), 2 few distinct values (ties, duplicates, tolerance effects).
testio::Population Make(testgen::Stream& r, int kind, std::size_t n, std::size_t fdim, std::size_t xdim) {
  testio::Population p;
  p.fdim = fdim, p.xdim = xdim, p.n = n;
  p.F.resize(fdim * n);
  p.X.resize(xdim * n);
  p.V.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    double* f = p.F.data() + c * fdim;
    if (kind == 1) {
      double s = 0.0;
      for (std::size_t t = 0; t < fdim; ++t) {
        f[t] = r.Unit() + 1e-3;
        s = s + f[t] * f[t];
      }
      const double len = std::sqrt(s);
      for (std::size_t t = 0; t < fdim; ++t) f[t] = 3.0 * (f[t] / len);
    } else if (kind == 2) {
      for (std::size_t t = 0; t < fdim; ++t) f[t] = static_cast<double>(r.Below(4)) * 0.25;
    } else {
      for (std::size_t t = 0; t < fdim; ++t) f[t] = r.Unit() * 10.0 - 5.0;
    }
    for (std::size_t t = 0; t < xdim; ++t) p.X[c * xdim + t] = r.Unit();
    const std::size_t v = r.Below(10);
    p.V[c] = v < 7 ? 0.0 : v == 7 ? r.Unit() * 1e-5 : v == 8 ? r.Unit() : std::numeric_limits<double>::quiet_NaN();
  }
  return p;
}

// The digest of the fixed calls, and their number, under the current setting.
uint64_t DigestOfCalls(int& calls) {
  const auto& velkor = testio::LoadedVelkor();
  const auto& quastel = testio::LoadedQuastel();
  static const std::size_t kDims[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 15, 16};
  Digest d;
  // The test support's stream: the same numbers on every platform.
  testgen::Stream r{0x7e57d16e57ULL};
  calls = 0;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t fdim : kDims) {
      for (int kind = 0; kind < 3; ++kind) {
        const std::size_t n = 1 + r.Below(kind == 1 ? 600 : 200);
        const testio::Population p = Make(r, kind, n, fdim, r.Below(3));
        d.Add(testio::CallQuastel(quastel, p));
        const double N = static_cast<double>(r.Below(n + 2)) + 0.5 * static_cast<double>(r.Below(2));
        d.Add(testio::CallVelkor(velkor, p, N));
        calls += 2;
      }
    }
  }
  return d.h;
}

TEST(Digest, SameOnEveryTarget) {
  int calls = 0;
  const uint64_t h = DigestOfCalls(calls);
  std::printf("digest of %d calls: 0x%016" PRIx64 "\n", calls, h);
  EXPECT_EQ(h, kExpectedDigest) << "digest 0x" << std::hex << h << " differs from the committed one";
}

// Under the default setting, the same digest again with each named instruction
// set that the processor has besides the baseline (which has a run of its own),
// so that every path of the machine shows the committed digest; the paths it
// lacks are said.
TEST(Digest, SameOnEveryPath) {
  const char* setting = std::getenv("VELKOR_SIMD");
  if (setting != nullptr && std::strcmp(setting, "auto") != 0) GTEST_SKIP() << "run under the default setting";
  const testenv::ScopedVariable variable("VELKOR_SIMD");
  for (velkor::InstructionSet isa : {velkor::InstructionSet::Avx, velkor::InstructionSet::Avx512,
                                     velkor::InstructionSet::Neon}) {
    const char* name = velkor::InstructionSetName(isa);
    if (!velkor::InstructionSetRuns(isa)) {
      std::printf("this processor has no %s path: not run\n", name);
      continue;
    }
    variable.Set(name);
    int calls = 0;
    const uint64_t h = DigestOfCalls(calls);
    std::printf("digest of %d calls with %s: 0x%016" PRIx64 "\n", calls, name, h);
    EXPECT_EQ(h, kExpectedDigest) << name << ": digest 0x" << std::hex << h << " differs from the committed one";
  }
}

// Under the default setting, the same digest again on teams of three and eight
// threads, where the thinning keeps the front's inverse distances in a table (a
// team computes the densities) and the removals read it.
TEST(Digest, SameOnTeams) {
  const char* setting = std::getenv("VELKOR_SIMD");
  if (setting != nullptr && std::strcmp(setting, "auto") != 0) GTEST_SKIP() << "run under the default setting";
  const testenv::ScopedVariable threads("VELKOR_NUM_THREADS");
  for (const char* count : {"3", "8"}) {
    threads.Set(count);
    int calls = 0;
    const uint64_t h = DigestOfCalls(calls);
    std::printf("digest of %d calls on %s threads: 0x%016" PRIx64 "\n", calls, count, h);
    EXPECT_EQ(h, kExpectedDigest) << count << " threads: digest 0x" << std::hex << h << " differs from the committed one";
  }
}

}  // namespace

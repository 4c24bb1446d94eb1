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
#include "digest_calls.h"
#include "environment.h"
#include "module_io.h"

namespace {

// The digest of the calls below, as every target computes it.
constexpr uint64_t kExpectedDigest = 0x73a14e68682dfb98ULL;

// The digest of the fixed calls, and their number, under the current setting.
uint64_t DigestOfCalls(int& calls) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const auto& velkor = testio::LoadedVelkor();
  const auto& quastel = testio::LoadedQuastel();
  testdigest::Digest d;
  calls = testdigest::ForEachCall([&](const testio::Population& p) { d.Add(testio::CallQuastel(quastel, p)); },
                                  [&](const testio::Population& p, double N) {
                                    d.Add(testio::CallVelkor(velkor, p, N));
                                  });
  return d.h;
}

TEST(Digest, SameOnEveryTarget) {
  int calls = 0;
  const uint64_t h = DigestOfCalls(calls);
  std::printf("digest of %d calls: 0x%016" PRIx64 "\n", calls, h);
  EXPECT_EQ(h, kExpectedDigest) << "digest 0x" << std::hex << h << " differs from the committed one";
}

// Whether this run has the default setting, under which the tests below run once.
bool DefaultSetting() {
  const char* setting = std::getenv("VELKOR_SIMD");
  return setting == nullptr || std::strcmp(setting, "auto") == 0;
}

// Under the default setting, the same digest again with each named instruction
// set that the processor has besides the baseline (which has a run of its own),
// so that every path of the machine shows the committed digest; the paths it
// lacks are said.
TEST(Digest, SameOnEveryPath) {
  if (!DefaultSetting()) GTEST_SKIP() << "run under the default setting";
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
// threads, where the thinning keeps the inverse distances of its smaller fronts in
// a table (a team computes the densities) and the removals read it.
TEST(Digest, SameOnTeams) {
  if (!DefaultSetting()) GTEST_SKIP() << "run under the default setting";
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

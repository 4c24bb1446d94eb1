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
#include <limits>
#include <vector>

#include "digest_calls.h"
#include "module_io.h"

namespace {

// The digest of the calls below, as every target computes it.
constexpr uint64_t kExpectedDigest = 0x73a14e68682dfb98ULL;

TEST(Digest, SameOnEveryTarget) {
  const auto& velkor = testio::LoadedVelkor();
  const auto& quastel = testio::LoadedQuastel();
  testdigest::Digest d;
  const int calls = testdigest::ForEachCall([&](const testio::Population& p) { d.Add(testio::CallQuastel(quastel, p)); },
                                            [&](const testio::Population& p, double N) {
                                              d.Add(testio::CallVelkor(velkor, p, N));
                                            });
  std::printf("digest of %d calls: 0x%016" PRIx64 "\n", calls, d.h);
  EXPECT_EQ(d.h, kExpectedDigest) << "digest 0x" << std::hex << d.h << " differs from the committed one";
}

}  // namespace

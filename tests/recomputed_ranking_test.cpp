// SPDX-License-Identifier: BSD-3-Clause
// The ranking's two forms give the same bits: generated populations ranked with the
// dominance bits stored (the default budget, which these sizes fit) and with a
// budget of nothing (VELKOR_MEMORY_MB=0: the rows are computed again), the latter
// under 1, 3 and 8 threads and both instruction-set settings, for N from 0 to n so
// that ranking stops early, late or not at all. The populations hold tolerance
// cycles, mutual dominance within the tolerance, ties, infinities and NaN.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "environment.h"
#include "generators.h"
#include "module_io.h"
#include "test_host.h"

namespace {

using testio::Outcome;
using testio::Population;

// The population of case `seed`: objective style seed % 4 (integers, continuous,
// within the tolerance of a few values, specials), or near a few centres with steps
// around the tolerance.
Population Make(std::size_t fdim, std::size_t n, uint64_t seed) {
  testgen::Stream r{seed};
  if (seed % 5 < 4) return testgen::RandomPopulation(r, n, fdim, 1, static_cast<int>(seed % 5));
  Population p = testgen::RandomPopulation(r, n, fdim, 1, 1);
  testgen::Centres c;
  c.steps = {-2e-5, -1e-5, -5e-6, 5e-6, 1e-5, 3e-5, 1.0};
  c.moved = 0.5;
  p.F = testgen::NearCentres(r, n, fdim, c);
  return p;
}

TEST(RecomputedRanking, SameBitsAsTheStoredBits) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  // The populations hold failed evaluations and longer V on purpose; the warnings
  // are compared with the rest of each outcome.
  const testhost::ExpectWarnings warned({"Velkor:nanObjective", "Velkor:vShape"});
  const testenv::ScopedVariable budget("VELKOR_MEMORY_MB"), threads("VELKOR_NUM_THREADS"), simd("VELKOR_SIMD");
  uint64_t seed = 0;
  long compared = 0;
  for (std::size_t fdim : {1, 2, 3, 5})
    for (std::size_t n : {6, 9, 150, 700, 3000}) {
      for (int k = 0; k < 5; ++k) {
        const Population p = Make(fdim, n, ++seed);
        for (double N : {0.0, 1.0, static_cast<double>(n / 3), static_cast<double>(n - 1)}) {
          const std::string what = "FDim " + std::to_string(fdim) + ", n " + std::to_string(n) + ", seed " +
                                   std::to_string(seed) + ", N " + std::to_string(N);
          budget.Set(nullptr);
          threads.Set("1");
          simd.Set(nullptr);
          const Outcome stored = testio::CallVelkor(testio::LoadedVelkor(), p, N);
          ASSERT_FALSE(stored.failed) << what << ": " << stored.error;
          budget.Set("0");
          for (const char* count : {"1", "3", "8"})
            for (const char* set : {"baseline", "auto"}) {
              threads.Set(count);
              simd.Set(set);
              EXPECT_EQ(testio::OutcomeDifference(testio::CallVelkor(testio::LoadedVelkor(), p, N), stored), "")
                  << what << ", threads " << count << ", " << set;
              ++compared;
            }
        }
      }
    }
  // Large enough for teams of eight to share the rounds' rows.
  for (std::size_t fdim : {2, 3}) {
    const Population p = Make(fdim, 9000, 5 * fdim + 1);
    const double N = 4500;
    budget.Set(nullptr);
    threads.Set("1");
    simd.Set(nullptr);
    const Outcome stored = testio::CallVelkor(testio::LoadedVelkor(), p, N);
    ASSERT_FALSE(stored.failed) << stored.error;
    budget.Set("0");
    for (const char* count : {"1", "8"}) {
      threads.Set(count);
      EXPECT_EQ(testio::OutcomeDifference(testio::CallVelkor(testio::LoadedVelkor(), p, N), stored), "")
          << "FDim " << fdim << ", n 9000, threads " << count;
      ++compared;
    }
  }
  RecordProperty("compared", std::to_string(compared));
}

}  // namespace

// SPDX-License-Identifier: BSD-3-Clause
// Both modules give the same bits under VELKOR_SIMD=baseline as under every other
// instruction set that the processor has and under auto (the best of them), on
// generated populations over every objective count the kernels treat separately.
// The setting is changed between calls of one loaded module, so this also shows
// that it takes effect per call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "environment.h"
#include "generators.h"
#include "module_io.h"

namespace {
using testio::Outcome;
using testio::Population;

// Objectives near a few centres (so that fronts, ties and tolerance cases are
// common at every objective count), now and then an unusual value; V mostly 0.
Population Generated(testgen::Stream& g, std::size_t n, std::size_t fdim) {
  Population p;
  p.n = n, p.fdim = fdim, p.xdim = 2;
  testgen::Centres centres;
  centres.count = 4;
  centres.steps = {-1.0, -0.25, -1e-5, -3e-6, 3e-6, 1e-5, 0.25, 1.0};
  centres.moved = 1.0 / 3;
  p.F = testgen::NearCentres(g, n, fdim, centres);
  testgen::Sprinkle(g, p.F, 0.002);
  for (std::size_t i = 0; i < n; ++i) {
    p.X.push_back(static_cast<double>(i));
    p.X.push_back(0.5);
    p.V.push_back(g.Chance(0.1) ? 1.0 : 0.0);
  }
  return p;
}

}  // namespace

TEST(InstructionSets, EveryPathGivesTheBaselineBits) {
  const testenv::ScopedVariable setting("VELKOR_SIMD");
  // The named sets that this processor runs, then auto; the others are said.
  std::vector<std::string> paths;
  for (velkor::InstructionSet isa : {velkor::InstructionSet::Avx, velkor::InstructionSet::Avx512,
                                     velkor::InstructionSet::Neon}) {
    if (velkor::InstructionSetRuns(isa)) paths.push_back(velkor::InstructionSetName(isa));
    else std::printf("this processor has no %s path: not run\n", velkor::InstructionSetName(isa));
  }
  paths.push_back("auto");
  testgen::Stream rng(2718);
  const testhost::ExpectWarnings failed(testio::ValueWarnings());
  const std::size_t dims[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20};
  for (std::size_t fdim : dims) {
    for (std::size_t n : {std::size_t{7}, std::size_t{70}, std::size_t{300}}) {
      SCOPED_TRACE("fdim " + std::to_string(fdim) + " n " + std::to_string(n));
      const Population p = Generated(rng, n, fdim);
      const double N = static_cast<double>(n / 3);
      setting.Set("baseline");
      const Outcome qBase = testio::CallQuastel(testio::LoadedQuastel(), p);
      const Outcome vBase = testio::CallVelkor(testio::LoadedVelkor(), p, N);
      ASSERT_FALSE(qBase.failed) << qBase.error;
      ASSERT_FALSE(vBase.failed) << vBase.error;
      for (const std::string& path : paths) {
        setting.Set(path.c_str());
        const Outcome q = testio::CallQuastel(testio::LoadedQuastel(), p);
        const Outcome v = testio::CallVelkor(testio::LoadedVelkor(), p, N);
        EXPECT_EQ(testio::OutcomeDifference(q, qBase), "") << "Quastel " << path;
        EXPECT_EQ(testio::OutcomeDifference(v, vBase), "") << "Velkor " << path;
        // Quastel keeps a non-trivial subset, so the dominance work was real.
        EXPECT_GT(q.v2Cols, 0u);
      }
    }
  }
}

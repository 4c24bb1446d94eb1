// SPDX-License-Identifier: BSD-3-Clause
// The same bits whatever VELKOR_NUM_THREADS says: generated populations, many of
// them large enough for the default to use threads, called under 1, 2, 3 and 8
// threads and the default, each compared with the single-threaded outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "environment.h"
#include "generators.h"
#include "module_io.h"

namespace {

using testio::Outcome;
using testio::Population;

enum class Shape { Cube, Simplex, Grid, Tolerance, Within, Steps };

// n solutions of fdim objectives: uniform in the cube (many fronts), on the simplex
// (one front), on a coarse grid (ties and duplicate rows), on a grid of steps near
// the dominance tolerance, all within the tolerance of each other, or on a grid of
// steps of exactly the tolerance (the last two make tolerance cycles everywhere).
// Some V infeasible; a few specials where asked.
Population Make(Shape shape, std::size_t fdim, std::size_t n, uint64_t seed, bool specials) {
  testgen::Stream r{seed};
  Population p;
  p.fdim = fdim, p.xdim = 1, p.n = n;
  p.F.resize(fdim * n);
  p.X.resize(n);
  p.V.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (std::size_t t = 0; t < fdim; ++t) {
      double v = 0;
      switch (shape) {
        case Shape::Cube: v = r.Unit(); break;
        case Shape::Simplex: v = -std::log(1 - r.Unit()); break;
        case Shape::Grid: v = static_cast<double>(r.Below(12)); break;
        case Shape::Tolerance: v = static_cast<double>(r.Below(6)) * 4e-6; break;
        case Shape::Within: v = r.Unit() * 1e-6; break;
        case Shape::Steps: v = 0.5 + static_cast<double>(r.Below(4)) * 1e-5; break;
      }
      p.F[i * fdim + t] = v;
      sum += v;
    }
    if (shape == Shape::Simplex && sum > 0)
      for (std::size_t t = 0; t < fdim; ++t) p.F[i * fdim + t] /= sum;
    p.X[i] = static_cast<double>(i);
    p.V[i] = r.Below(10) == 0 ? 0.5 + r.Unit() : 0.0;
  }
  if (specials) {
    const double kInf = std::numeric_limits<double>::infinity();
    p.F[r.Below(n) * fdim] = kInf;
    p.F[r.Below(n) * fdim] = -kInf;
    p.V[r.Below(n)] = std::nan("");
  }
  return p;
}

// Puts VELKOR_NUM_THREADS back as it was when a test ends.
class ThreadCounts : public ::testing::Test {
 protected:
  void SetThreads(const char* value) { threads_.Set(value); }

  // Each count (null: the default) against one thread, for both modules; N as a
  // fraction of n.
  void Check(const Population& p, double keep, const std::string& what,
             const std::vector<const char*>& counts = {"2", "3", "8", nullptr}) {
    const double N = std::floor(keep * static_cast<double>(p.n));
    SetThreads("1");
    const Outcome v1 = testio::CallVelkor(testio::LoadedVelkor(), p, N);
    const Outcome q1 = testio::CallQuastel(testio::LoadedQuastel(), p);
    ASSERT_FALSE(v1.failed) << what << ": " << v1.error;
    ASSERT_FALSE(q1.failed) << what << ": " << q1.error;
    for (const char* count : counts) {
      SetThreads(count);
      const std::string label = what + ", threads " + (count ? count : "default");
      EXPECT_EQ(testio::OutcomeDifference(testio::CallVelkor(testio::LoadedVelkor(), p, N), v1), "") << "Velkor, " << label;
      EXPECT_EQ(testio::OutcomeDifference(testio::CallQuastel(testio::LoadedQuastel(), p), q1), "") << "Quastel, " << label;
    }
  }

 private:
  testenv::ScopedVariable threads_{"VELKOR_NUM_THREADS"};
};

TEST_F(ThreadCounts, GeneratedPopulationsGiveTheSameBits) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const Shape shapes[] = {Shape::Cube, Shape::Simplex, Shape::Grid, Shape::Tolerance};
  const char* names[] = {"cube", "simplex", "grid", "tolerance"};
  uint64_t seed = 1;
  for (int s = 0; s < 4; ++s)
    for (std::size_t fdim : {1, 2, 3, 5, 12})
      for (std::size_t n : {7, 150, 700, 2600}) {
        for (bool specials : {false, true}) {
          const Population p = Make(shapes[s], fdim, n, ++seed, specials);
          Check(p, 0.3 + 0.4 * static_cast<double>(seed % 3) / 2, std::string(names[s]) + ", FDim " +
                                                                     std::to_string(fdim) + ", n " +
                                                                     std::to_string(n) + (specials ? ", inf/NaN" : ""));
        }
      }
}

// Tolerance cycles in populations large enough for teams of eight to settle the
// fronts that the fewest unranked dominators make.
TEST_F(ThreadCounts, ToleranceCyclesGiveTheSameBits) {
  uint64_t seed = 300;
  for (Shape shape : {Shape::Within, Shape::Steps})
    for (std::size_t fdim : {2, 3})
      for (std::size_t n : {1100, 5000}) {
        const Population p = Make(shape, fdim, n, ++seed, false);
        Check(p, 0.5, std::string(shape == Shape::Within ? "within the tolerance" : "tolerance steps") +
                          ", FDim " + std::to_string(fdim) + ", n " + std::to_string(n));
      }
}

// The small counts (1 to 9), each side of 16 and 32, 63 and 64, and the default,
// on populations that put every shared stage to work: many fronts (the dominance
// bits and the fronts' settling), one front thinned by half (the density sums and
// the removals picked between rounds), the same with an infinite objective (the
// removals one round each), tolerance cycles (the fronts by the fewest
// dominators), a grid (ties everywhere), and a front that Quastel passes over on a
// team.
TEST_F(ThreadCounts, EdgeCountsFrom1To64GiveTheSameBits) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const std::vector<const char*> counts = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8", "9",
                                           "15", "16", "17", "31", "32", "33", "63", "64", nullptr};
  Check(Make(Shape::Cube, 3, 3000, 501, false), 0.5, "cube of 3000, FDim 3", counts);
  Population front = Make(Shape::Simplex, 3, 6000, 502, false);
  Check(front, 0.5, "simplex front of 6000, FDim 3", counts);
  front.F[777 * 3 + 2] = std::numeric_limits<double>::infinity();
  Check(front, 0.5, "simplex front of 6000 with an infinite objective", counts);
  Check(Make(Shape::Within, 2, 3000, 503, false), 0.5, "3000 within the tolerance, FDim 2", counts);
  Check(Make(Shape::Grid, 2, 6000, 504, true), 0.5, "grid of 6000 with inf and NaN, FDim 2", counts);
}

// Fronts large enough for every parallel part of thinning: the densities, the
// shared updates and the gathering of gaps, with few and with many removals.
TEST_F(ThreadCounts, LargeFrontsGiveTheSameBits) {
  for (std::size_t fdim : {2, 3}) {
    const Population p = Make(Shape::Simplex, fdim, 9000, 40 + fdim, false);
    for (double keep : {0.1, 0.5, 0.97}) Check(p, keep, "simplex front of 9000, FDim " + std::to_string(fdim));
  }
  const Population grid = Make(Shape::Grid, 2, 9000, 77, false);
  Check(grid, 0.5, "grid of 9000, FDim 2");
  // An infinite objective gives inverse distances of 0; two members infinite in the
  // same objective are a NaN apart (Inf - Inf), so that their densities are NaN; a
  // NaN objective puts its solution behind every front, cut by position.
  Population specials = Make(Shape::Simplex, 3, 9000, 91, false);
  specials.F[4321 * 3 + 1] = std::numeric_limits<double>::infinity();
  Check(specials, 0.5, "simplex front of 9000 with an infinite objective");
  specials.F[1234 * 3 + 1] = std::numeric_limits<double>::infinity();
  Check(specials, 0.5, "simplex front of 9000 with two members a NaN apart");
  const testhost::ExpectWarnings failed(testio::ValueWarnings());
  specials.F[2345 * 3 + 2] = std::nan("");
  Check(specials, 0.5, "simplex front of 9000 with a NaN objective");
}

}  // namespace

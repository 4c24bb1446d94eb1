// SPDX-License-Identifier: BSD-3-Clause
// Velkor through the loaded module file: hand-worked selections and shapes (what it
// does as Quastel does, messages and V's shapes, is in modules_test).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_io.h"

using testio::Population;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const testhost::Module& Velkor() { return testio::LoadedVelkor(); }

// Population with X value 10 + c for solution c, so X2 names the survivors.
Population Named(std::size_t fdim, const std::vector<double>& F, const std::vector<double>& V) {
  return testio::Numbered(fdim, F, V, 10);
}

std::vector<double> Survivors(const testio::Outcome& o) {
  std::vector<double> s;
  for (double x : o.X2) s.push_back(x - 10.0);
  return s;
}
}  // namespace

TEST(Velkor, TenSolutionsForEveryN) {
  const std::vector<std::vector<int>> expected = testio::TenSolutionSurvivors();
  const Population p = testio::TenSolutions();
  for (int N = 0; N <= 12; ++N) {
    const auto o = testio::CallVelkor(Velkor(), p, N);
    ASSERT_FALSE(o.failed) << o.error;
    const auto& want = expected[std::min(N, 10)];
    EXPECT_EQ(Survivors(o), std::vector<double>(want.begin(), want.end())) << "N = " << N;
    // Every output column carries its own solution's F and V.
    ASSERT_EQ(o.f2Cols, want.size());
    for (std::size_t c = 0; c < want.size(); ++c) {
      const auto s = static_cast<std::size_t>(want[c]);
      EXPECT_EQ(o.F2[2 * c], p.F[2 * s]);
      EXPECT_EQ(o.F2[2 * c + 1], p.F[2 * s + 1]);
      EXPECT_EQ(o.V2[c], p.V[s]) << "N = " << N << " column " << c;
    }
  }
  const auto five = testio::CallVelkor(Velkor(), p, 5);
  EXPECT_EQ(five.V2, (std::vector<double>{0, 0.000006, 0, 0, 0}));
}

TEST(Velkor, FractionalAndLargeN) {
  const Population p = testio::TenSolutions();
  EXPECT_EQ(testio::CallVelkor(Velkor(), p, 2.9).f2Cols, 2u);
  for (double N : {0.0, 0.7, -0.7}) {
    const auto o = testio::CallVelkor(Velkor(), p, N);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.f2Rows, 2u);
    EXPECT_EQ(o.f2Cols, 0u);
    EXPECT_EQ(o.x2Rows, 1u);
    EXPECT_EQ(o.x2Cols, 0u);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.v2Cols, 0u);
  }
  const auto all = testio::CallVelkor(Velkor(), p, 2147483647.0);
  EXPECT_EQ(Survivors(all), (std::vector<double>{0, 3, 4, 5, 6, 7, 9, 8, 1, 2}));
}

// Feasibility order: an exchange sort by V (unstable), NaN behind every number.
TEST(Velkor, FeasibilityOrder) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  struct Case {
    std::vector<double> V;
    std::vector<double> order;
  };
  const std::vector<Case> cases = {
      {{3, 1, 1, 0}, {3, 2, 1, 0}},
      {{1, 1, 0}, {2, 1, 0}},
      {{0, 1e-5, 9.99e-6}, {0, 2, 1}},
      {{2, kNaN, 0, 1e-6, -1}, {4, 2, 3, 0, 1}},
      {{kNaN, 0, 0}, {1, 2, 0}},
      {{5, 5, 5}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    // One objective, all equal, so the feasible ones form one front and nothing is
    // thinned when every solution is asked for.
    const Population p = Named(1, std::vector<double>(c.V.size(), 1.0), c.V);
    const auto o = testio::CallVelkor(Velkor(), p, static_cast<double>(c.V.size()));
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(Survivors(o), c.order);
  }
  // Feasible count: with NaN last, e, c, d are the three feasible ones.
  const Population p = Named(1, {1, 1, 1, 1, 1}, {2, kNaN, 0, 1e-6, -1});
  EXPECT_EQ(Survivors(testio::CallVelkor(Velkor(), p, 3)), (std::vector<double>{4, 2, 3}));
  EXPECT_EQ(Survivors(testio::CallVelkor(Velkor(), p, 2)), (std::vector<double>{4, 2}));
}

// Ranking: chains, tolerance cycles and the minimum rule, seen through the order
// in which whole fronts come out.
TEST(Velkor, RankingOrders) {
  struct Case {
    const char* name;
    std::vector<double> F, V;
    double N;
    std::vector<double> survivors;
  };
  const std::vector<Case> cases = {
      // a (3,3), b (1,1), c (2,2): ranks 3, 1, 2 give b, c, a; V follows its row.
      {"chain", {3, 3, 1, 1, 2, 2, 9, 9}, {-2, 0, 5e-6, 0}, 3, {1, 2, 0}},
      {"cycle", {1e-6, 1e-6, 2e-6, -1e-6, 0, 0, 5, 5}, {0, 0, 0, 0}, 3, {0, 1, 2}},
      {"cycle then dominated", {1e-6, 1e-6, 2e-6, -1e-6, 0, 0, 5, 5, 6, 6}, {0, 0, 0, 0, 0}, 4,
       {0, 1, 2, 3}},
      {"better rank than a dominator", {1e-6, 3e-6, 0, 3e-6, 3e-6, -1e-6, 0, 1e-6, 9, 9},
       {0, 0, 0, 0, 0}, 4, {1, 3, 0, 2}},
      {"mutual tolerance", {0, 1e-6, 1e-6, 0, 9, 9}, {0, 0, 0}, 1, {0}},
      {"mutual tolerance swapped", {1e-6, 0, 0, 1e-6, 9, 9}, {0, 0, 0}, 1, {0}},
  };
  for (const auto& c : cases) {
    const Population p = Named(2, c.F, c.V);
    const auto o = testio::CallVelkor(Velkor(), p, c.N);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(Survivors(o), c.survivors) << c.name;
    for (std::size_t k = 0; k < o.V2.size(); ++k)
      EXPECT_EQ(o.V2[k], p.V[static_cast<std::size_t>(c.survivors[k])]) << c.name;
  }
}

// Density truncation of a single front (every solution feasible and non-dominated).
TEST(Velkor, DensityTruncation) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::size_t fdim;
    std::vector<double> F;
    double N;
    std::vector<double> survivors;
  };
  const std::vector<Case> cases = {
      {"five on a line", 2, {5, 20, 17, 4, 8, 16, 2, 24, 14, 8}, 3, {3, 1, 2}},
      {"ties go to the lowest position", 2, {0, 12, 3, 8, 6, 4, 9, 0}, 2, {0, 3}},
      {"duplicate rows, density kept by subtraction", 2, {0, 16, 3, 12, 3, 12, 9, 4, 12, 0}, 3,
       {0, 4, 3}},
      {"front one past the cut", 2, {0, 12, 3, 8, 6, 4, 9, 0}, 3, {0, 1, 2}},
      {"one place left", 2, {0, 12, 3, 8, 6, 4, 9, 0}, 1, {0}},
      {"front fits", 2, {0, 12, 3, 8, 6, 4, 9, 0}, 4, {0, 1, 2, 3}},
      // Every density equal (no objectives): removal in position order, and the
      // compaction brings the highest positions down reversed.
      {"no objectives", 0, {}, 2, {4, 3}},
      {"infinite member has no neighbours", 2, {0, 12, 3, 8, 6, 4, -kInf, 100}, 2, {3, 2}},
  };
  for (const auto& c : cases) {
    std::size_t n = c.fdim == 0 ? 5 : c.F.size() / c.fdim;
    const Population p = Named(c.fdim, c.F, std::vector<double>(n, 0.0));
    const auto o = testio::CallVelkor(Velkor(), p, c.N);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(Survivors(o), c.survivors) << c.name;
  }
}

// A feasible solution with a NaN objective (a failed evaluation) ranks behind every
// feasible solution without one: a front of its own after the last, in the
// feasibility order, cut by position. Infeasible solutions keep the V order. Each
// call warns once, with the count, when the rule takes effect.
TEST(Velkor, FailedEvaluationsRankBehindEveryFront) {
  const struct {
    const char* name;
    std::size_t fdim;
    std::vector<double> F, V;
    double N;
    std::vector<double> survivors;
    int failed;  // the count in the warning; 0: no warning
  } cases[] = {
      {"the failed one takes no place", 2, {0, 0, 1, 1, 2, 2, kNaN, kNaN}, {0, 0, 0, 0}, 2, {0, 1}, 1},
      {"after the last front, by position", 1, {kNaN, 1, kNaN, 2, kNaN}, {0, 0, 0, 0, 0}, 4, {1, 3, 0, 2}, 3},
      {"in the feasibility order", 1, {kNaN, kNaN, 1}, {1e-6, -1, 0}, 2, {2, 1}, 2},
      {"dropped when the fronts fill the places", 1, {kNaN, 3, 2, 1}, {0, 0, 0, 0}, 2, {3, 2}, 1},
      {"every one failed", 1, {kNaN, kNaN, kNaN}, {0, 0, 0}, 2, {0, 1}, 3},
      {"no places", 1, {kNaN, 1}, {0, 0}, 0, {}, 1},
      {"enough places: behind the feasible, before the infeasible", 1, {kNaN, 1, 2}, {0, 0, 1}, 3, {1, 0, 2}, 1},
      {"infeasible ones keep the V order", 1, {1, kNaN, 2, 3}, {0, 0.5, 0.7, 0}, 4, {0, 3, 1, 2}, 0},
      {"a NaN in one objective of three", 3, {1, 1, 1, 0, kNaN, 0, 2, 2, 2}, {0, 0, 0}, 2, {0, 2}, 1},
  };
  const testhost::ExpectWarnings expected({"Velkor:nanObjective"});
  for (const auto& c : cases) {
    const Population p = Named(c.fdim, c.F, c.V);
    testhost::WarningLog().clear();
    const auto o = testio::CallVelkor(Velkor(), p, c.N);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(Survivors(o), c.survivors) << c.name;
    const std::vector<testhost::Warning>& w = testhost::WarningLog();
    if (c.failed == 0) {
      EXPECT_TRUE(w.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(w.size(), 1u) << c.name;
    EXPECT_EQ(w[0].identifier, "Velkor:nanObjective");
    const std::string count = std::to_string(c.failed) + " feasible solution";
    EXPECT_EQ(w[0].message.compare(0, count.size(), count), 0) << w[0].message;
    EXPECT_NE(w[0].message.find("stored as Inf"), std::string::npos) << w[0].message;
  }
}

TEST(Velkor, EmptyAndRowlessShapes) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  // No solutions at all.
  auto F = testhost::Matrix(2, 0);
  auto X = testhost::Matrix(3, 0);
  auto V = testhost::Matrix(0, 0);
  auto N = testhost::Scalar(4);
  auto r = Velkor().Call(3, {F.get(), X.get(), V.get(), N.get()});
  const auto o = testio::ReadOutcome(r);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.f2Rows, 2u);
  EXPECT_EQ(o.x2Rows, 3u);
  EXPECT_EQ(o.v2Rows, 1u);
  EXPECT_EQ(o.f2Cols + o.x2Cols + o.v2Cols, 0u);

  // F without rows: F2 is 0 x S, X2 and V2 as usual.
  Population q = Named(0, {}, {0.5, 0.2, 0.1});
  const auto z = testio::CallVelkor(Velkor(), q, 2);
  EXPECT_EQ(z.f2Rows, 0u);
  EXPECT_EQ(z.f2Cols, 2u);
  EXPECT_EQ(Survivors(z), (std::vector<double>{2, 1}));
}

// SPDX-License-Identifier: BSD-3-Clause
// Quastel through the loaded module file: worked cases, shapes, bits (what it does
// as Velkor does, messages, V's shapes and the API version, is in modules_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dominance_table.h"
#include "module_io.h"

using testio::Population;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const testhost::Module& Quastel() { return testio::LoadedQuastel(); }

// Two objectives per solution; the X value of solution i is 100 + i.
Population TwoObjective(const std::vector<double>& F, const std::vector<double>& V) {
  return testio::Numbered(2, F, V, 100);
}
}  // namespace

TEST(Quastel, WorkedExample) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const Population p = testio::SixSolutions();
  const auto o = testio::CallQuastel(Quastel(), p);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.f2Rows, 2u);
  EXPECT_EQ(o.f2Cols, 3u);
  EXPECT_EQ(o.F2, (std::vector<double>{1, 3, 3, 1, 1.5, 1.5}));
  EXPECT_EQ(o.X2, (std::vector<double>{101, 103, 105}));
  EXPECT_EQ(o.V2, (std::vector<double>{0, 1e-5, 0}));
  EXPECT_EQ(o.v2Rows, 1u);
}

TEST(Quastel, ToleranceMakesInputOrderMatter) {
  // The second removes the first, the removed first still removes the third.
  const Population three = TwoObjective({0, 0, -1, 0.000008, 1, -0.000005}, {0, 0, 0});
  EXPECT_EQ(testio::CallQuastel(Quastel(), three).X2, (std::vector<double>{101}));
  // Mutual dominance within the tolerance: the lower position survives.
  EXPECT_EQ(testio::CallQuastel(Quastel(), TwoObjective({0, 1e-6, 1e-6, 0}, {0, 0})).F2,
            (std::vector<double>{0, 1e-6}));
  EXPECT_EQ(testio::CallQuastel(Quastel(), TwoObjective({1e-6, 0, 0, 1e-6}, {0, 0})).F2,
            (std::vector<double>{1e-6, 0}));
}

// The dominance code of each pair of the dominance table, as the survivors of a
// two-solution population show it: 1 leaves the first, -1 the second, 0 both.
TEST(Quastel, PairsShowTheDominanceCodes) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const std::vector<testcases::DominancePair>& pairs = testcases::DominancePairs();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const testcases::DominancePair& c = pairs[k];
    Population p;
    p.fdim = c.a.size(), p.xdim = 1, p.n = 2;
    p.F = c.a;
    p.F.insert(p.F.end(), c.b.begin(), c.b.end());
    p.X = {100, 101};
    p.V = {0, 0};
    std::vector<double> survivors = c.code == 1 ? std::vector<double>{100}
                                    : c.code == -1 ? std::vector<double>{101}
                                                   : std::vector<double>{100, 101};
    // A solution with a NaN objective is never returned.
    for (const std::vector<double>* row : {&c.a, &c.b}) {
      const double x = row == &c.a ? 100 : 101;
      if (std::any_of(row->begin(), row->end(), [](double f) { return std::isnan(f); }))
        survivors.erase(std::remove(survivors.begin(), survivors.end(), x), survivors.end());
    }
    const testhost::ExpectWarnings failed({"Quastel:nanObjective"});
    EXPECT_EQ(testio::CallQuastel(Quastel(), p).X2, survivors) << "pair " << k << " of the dominance table";
  }
}

// A feasible solution with a NaN objective (a failed evaluation) is never
// returned; an infeasible one is not returned either way. Each call warns once,
// with the count of feasible ones (V <= 1e-5), when there are any.
TEST(Quastel, FailedEvaluationsAreNeverReturned) {
  const struct {
    const char* name;
    std::vector<double> F, V, survivors;
    int failed;
  } cases[] = {
      {"the failed one is not returned", {0, 0, 1, 1, 2, 2, kNaN, kNaN}, {0, 0, 0, 0}, {100}, 1},
      {"one NaN objective suffices", {kNaN, 0, 3, 3, 0, kNaN}, {0, 1e-5, 0}, {101}, 2},
      {"every one failed", {kNaN, kNaN, kNaN, 1}, {0, 0}, {}, 2},
      {"infeasible: no warning", {kNaN, 0, 1, 1}, {1, 0}, {101}, 0},
  };
  const testhost::ExpectWarnings expected({"Quastel:nanObjective"});
  for (const auto& c : cases) {
    testhost::WarningLog().clear();
    const auto o = testio::CallQuastel(Quastel(), TwoObjective(c.F, c.V));
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.X2, c.survivors) << c.name;
    const std::vector<testhost::Warning>& w = testhost::WarningLog();
    ASSERT_EQ(w.size(), c.failed > 0 ? 1u : 0u) << c.name;
    if (c.failed == 0) continue;
    EXPECT_EQ(w[0].identifier, "Quastel:nanObjective");
    const std::string count = std::to_string(c.failed) + " feasible solution";
    EXPECT_EQ(w[0].message.compare(0, count.size(), count), 0) << w[0].message;
  }
}

TEST(Quastel, Feasibility) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const double above = std::nextafter(1e-5, 1.0);
  // Mutually non-dominated solutions: only feasibility decides.
  const Population p = TwoObjective({0, 5, 1, 4, 2, 3, 3, 2, 4, 1, 5, 0}, {1e-5, kNaN, above, -kInf, kInf, -3});
  const auto o = testio::CallQuastel(Quastel(), p);
  // A NaN V is an unknown violation and counts as infeasible.
  EXPECT_EQ(o.X2, (std::vector<double>{100, 103, 105}));
  // An infeasible solution removes nothing, and a NaN V neither.
  EXPECT_EQ(testio::CallQuastel(Quastel(), TwoObjective({0, 0, 1, 1}, {1, 0})).X2, (std::vector<double>{101}));
  EXPECT_EQ(testio::CallQuastel(Quastel(), TwoObjective({0, 0, 1, 1}, {kNaN, 0})).X2, (std::vector<double>{101}));
  // No objectives: every feasible solution survives.
  Population none;
  none.n = 3;
  none.V = {0, 1, 0};
  EXPECT_EQ(testio::CallQuastel(Quastel(), none).v2Cols, 2u);
}

TEST(Quastel, Shapes) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  struct Case {
    std::size_t fRows, xRows, n;
    std::vector<double> V;
    std::size_t survivors;
  };
  const std::vector<Case> cases = {
      {2, 3, 0, {}, 0},          // no solutions
      {2, 1, 3, {1, 2, 3}, 0},   // all infeasible
      {2, 0, 2, {0, 0}, 2},      // X without rows
      {0, 2, 2, {0, 0}, 2},      // F without rows
  };
  for (const auto& c : cases) {
    Population p;
    p.fdim = c.fRows, p.xdim = c.xRows, p.n = c.n;
    p.F.assign(c.fRows * c.n, 1.0);
    p.X.assign(c.xRows * c.n, 2.0);
    p.V = c.V;
    const auto o = testio::CallQuastel(Quastel(), p);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.f2Rows, c.fRows);
    EXPECT_EQ(o.x2Rows, c.xRows);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.f2Cols, c.survivors);
    EXPECT_EQ(o.x2Cols, c.survivors);
    EXPECT_EQ(o.v2Cols, c.survivors);
  }
}

TEST(Quastel, BitsPreserved) {
  double payload;
  const uint64_t bits = 0x7ff8000000012345ULL;
  std::memcpy(&payload, &bits, sizeof payload);
  Population p;
  p.fdim = 2, p.xdim = 3, p.n = 2;
  p.F = {-0.0, kInf, kInf, -0.0};  // a NaN objective would not be returned
  p.X = {payload, -kInf, -0.0, kInf, -0.0, payload};
  p.V = {-0.0, -kInf};
  const auto o = testio::CallQuastel(Quastel(), p);
  ASSERT_EQ(o.f2Cols, 2u);
  EXPECT_TRUE(testio::SameBits(o.F2, p.F));
  EXPECT_TRUE(testio::SameBits(o.X2, p.X));
  EXPECT_TRUE(testio::SameBits(o.V2, p.V));
}

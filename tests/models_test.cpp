// SPDX-License-Identifier: BSD-3-Clause
// The plain models of both modules (testsupport/models/) on hand-worked examples,
// so that the differential tests judge the modules by models that are right
// themselves. No module is loaded, and no setting of the modules is read: the
// program runs once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dominance_table.h"
#include "models/filter_model.h"
#include "models/select_model.h"
#include "module_io.h"

using testio::Outcome;
using testio::Population;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Two objectives per solution; the X value of solution i is i.
Population TwoObjective(const std::vector<double>& F, const std::vector<double>& V) {
  // F is read solution by solution, two values each: {0, 0, 1, 1} holds the points (0, 0) and (1,
  // 1).
  return testio::Numbered(2, F, V, 0);
}

// The input solution numbers standing at places 0 .. count - 1.
std::vector<int32_t> Order(const selectmodel::Lineup& s, int32_t count) {
  // place maps a position to the input number standing there, so {1, 3, 0} means solution 1 came
  // first. count must not exceed the number of places.
  return std::vector<int32_t>(s.place.begin(), s.place.begin() + count);
}

// The violations of the solutions standing at each place.
std::vector<double> Violations(const selectmodel::Lineup& s) {
  std::vector<double> v;
  for (int32_t i = 0; i < s.Size(); ++i) v.push_back(s.Violation(i));
  return v;
}

// The feasibility sort has to come first: it sets FData and fixes the starting positions, and
// position decides mutual dominance in the ranking.
selectmodel::Lineup Ranked(const Population& p) {
  selectmodel::Lineup s = selectmodel::Load(p);
  selectmodel::SortFeasible(s);
  selectmodel::SortRank(s);
  return s;
}

}  // namespace

TEST(FilterModel, DominanceTable) {
  const std::vector<testcases::DominancePair>& pairs = testcases::DominancePairs();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const testcases::DominancePair& r = pairs[k];
    const int32_t fdim = static_cast<int32_t>(r.a.size());
    const std::string what = "pair " + std::to_string(k) + " of the dominance table";
    EXPECT_EQ(filtermodel::Dominate(r.a.data(), r.b.data(), fdim), r.code) << what;
    Population p;
    p.fdim = r.a.size();
    p.n = 2;
    p.F = r.a;
    // Objectives are stored one solution after the other, so appending b makes a solution 0 and b
    // solution 1. Both rows must have the same length.
    p.F.insert(p.F.end(), r.b.begin(), r.b.end());
    p.V = {0, 0};
    EXPECT_EQ(selectmodel::Dominate(selectmodel::Load(p), 0, 1), r.code) << what;
  }
}

TEST(FilterModel, SixSolutionExample) {
  const Population p = testio::SixSolutions();
  const Outcome o = ModelQuastel(p);
  EXPECT_EQ(o.f2Rows, 2u);
  EXPECT_EQ(o.f2Cols, 3u);
  EXPECT_EQ(o.x2Rows, 1u);
  EXPECT_EQ(o.v2Rows, 1u);
  EXPECT_EQ(o.v2Cols, 3u);
  // Read in pairs: (1, 3), (3, 1) and (1.5, 1.5), none of which dominates another.
  EXPECT_EQ(o.F2, (std::vector<double>{1, 3, 3, 1, 1.5, 1.5}));
  EXPECT_EQ(o.X2, (std::vector<double>{101, 103, 105}));
  EXPECT_EQ(o.V2, (std::vector<double>{0, 1e-5, 0}));
}

// In the first case solution 1, (-1, 8e-6), removes (0, 0) because being 8e-6 worse is tolerated,
// but not (1, -5e-6), where the gap is 1.3e-5. Solution 2 falls to solution 0 instead, so a
// removed solution must still take part in later comparisons.
TEST(FilterModel, OrderDecidesUnderTolerance) {
  // The second removes the first, which still removes the third.
  EXPECT_EQ(filtermodel::FilterMarks(TwoObjective({0, 0, -1, 8e-6, 1, -5e-6}, {0, 0, 0})),
            (std::vector<int32_t>{0, 1, 0}));
  // Mutual tolerance: the lower position wins, in either order.
  EXPECT_EQ(filtermodel::FilterMarks(TwoObjective({0, 1e-6, 1e-6, 0}, {0, 0})), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(filtermodel::FilterMarks(TwoObjective({1e-6, 0, 0, 1e-6}, {0, 0})), (std::vector<int32_t>{1, 0}));
  // An infeasible solution removes nothing.
  EXPECT_EQ(filtermodel::FilterMarks(TwoObjective({0, 0, 1, 1}, {1, 0})), (std::vector<int32_t>{0, 1}));
}

TEST(FilterModel, FeasibilityBound) {
  // Mutually non-dominated solutions; NaN counts as infeasible here.
  const Population p = TwoObjective({0, 4, 1, 3, 2, 2, 3, 1, 4, 0},
                                    {1e-5, kNaN, std::nextafter(1e-5, 1.0), -kInf, kInf});
  // With no dominance among the points, each mark depends on V alone: exactly 1e-5 is kept, the
  // next double above it is not, and -infinity is feasible.
  EXPECT_EQ(filtermodel::FilterMarks(p), (std::vector<int32_t>{1, 0, 0, 1, 0}));
  Population none = p;
  // Without objectives nothing can be dominated, so the three feasible solutions (V of 0, 1e-5 and
  // -1) all stay.
  none.fdim = 0;
  none.F.clear();
  none.V = {0, 1e-5, 2, -1, kNaN};
  EXPECT_EQ(ModelQuastel(none).x2Cols, 3u);
}

TEST(SelectModel, FeasibilityOrder) {
  // Only n and V are filled in, as this sort is tested on violations alone; FData comes back
  // through the pointer.
  const auto order = [](const std::vector<double>& V, int32_t* fdata) {
    Population p;
    p.n = V.size();
    p.V = V;
    selectmodel::Lineup s = selectmodel::Load(p);
    selectmodel::SortFeasible(s);
    *fdata = s.FData;
    return Order(s, s.Size());
  };
  int32_t fdata = -1;
  // The sort is not stable: solutions 1 and 2 tie at V = 1 and come out as 2, 1. A stable sort
  // would fail here.
  EXPECT_EQ(order({3, 1, 1, 0}, &fdata), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(fdata, 1);
  EXPECT_EQ(order({1, 1, 0}, &fdata), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(fdata, 1);
  EXPECT_EQ(order({0, 1e-5, 9.99e-6}, &fdata), (std::vector<int32_t>{0, 2, 1}));
  // The bound is strict in this model: V = 1e-5 is not counted, whereas FilterMarks keeps it. The
  // two must not share one feasibility test.
  EXPECT_EQ(fdata, 2);
  // NaNs sink behind every number.
  EXPECT_EQ(order({2, kNaN, 0, 1e-6, -1}, &fdata), (std::vector<int32_t>{4, 2, 3, 0, 1}));
  EXPECT_EQ(fdata, 3);
  EXPECT_EQ(order({kNaN, 0, 0}, &fdata), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(fdata, 2);
  EXPECT_EQ(order({}, &fdata), (std::vector<int32_t>{}));
  EXPECT_EQ(fdata, 0);
}

TEST(SelectModel, FailedEvaluationsGoBehindTheFeasible) {
  // Solutions 0 and 2 have a NaN objective; solution 4 is infeasible.
  const Population p = testio::Numbered(1, {kNaN, 1, kNaN, 2, 3}, {0, 0, 0, 0, 1}, 0);
  selectmodel::Lineup s = selectmodel::Load(p);
  selectmodel::SortFeasible(s);
  EXPECT_EQ(Order(s, 5), (std::vector<int32_t>{1, 3, 0, 2, 4}));
  // Four solutions have V = 0, but FData leaves out the two with a NaN objective; failedCount
  // holds those.
  EXPECT_EQ(s.FData, 2);
  EXPECT_EQ(s.failedCount, 2);
  EXPECT_EQ(ModelVelkor(p, 3).X2, (std::vector<double>{1, 3, 0}));  // by position
  EXPECT_EQ(ModelVelkor(p, 1).X2, (std::vector<double>{1}));
  EXPECT_EQ(ModelVelkor(p, 5).X2, (std::vector<double>{1, 3, 0, 2, 4}));
  // The filter drops the NaN solutions although their V is 0; solution 3 is dominated by solution
  // 1, and solution 4 is infeasible.
  EXPECT_EQ(filtermodel::FilterMarks(p), (std::vector<int32_t>{0, 1, 0, 0, 0}));
}

TEST(SelectModel, Ranking) {
  {
    const selectmodel::Lineup s = Ranked(TwoObjective({4, 1, 3, 3, 1, 4, 2, 2, 5, 5}, {0, 0, 0, 0, 0}));
    EXPECT_EQ(Order(s, 5), (std::vector<int32_t>{0, 2, 3, 1, 4}));
    // rankV is indexed by place, not by input number: the 2 at index 3 belongs to solution 1, (3,
    // 3), which (2, 2) dominates.
    EXPECT_EQ(s.rankV, (std::vector<int32_t>{1, 1, 1, 2, 3}));
  }
  {
    // A chain; each V stays with its solution.
    const selectmodel::Lineup s = Ranked(TwoObjective({3, 3, 1, 1, 2, 2}, {-2, 0, 5e-6}));
    EXPECT_EQ(Order(s, 3), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(s.rankV, (std::vector<int32_t>{1, 2, 3}));
    // The smallest violation ends up last because its objectives are worst: among feasible
    // solutions the front decides, not V.
    EXPECT_EQ(Violations(s), (std::vector<double>{0, 5e-6, -2}));
  }
  {
    // An epsilon cycle, then a solution that all three dominate.
    const selectmodel::Lineup s = Ranked(TwoObjective({1e-6, 1e-6, 2e-6, -1e-6, 0, 0, 5, 5}, {0, 0, 0, 0}));
    EXPECT_EQ(Order(s, 4), (std::vector<int32_t>{0, 1, 2, 3}));
    // Solution 0 beats 1 and 1 beats 2 by lower position, while 2 beats 0 outright. None of the
    // three is undominated, yet they must share rank 1 for the ranking to go on.
    EXPECT_EQ(s.rankV, (std::vector<int32_t>{1, 1, 1, 2}));
  }
  {
    // A cycle can rank a solution before one of its dominators.
    const selectmodel::Lineup s =
        Ranked(TwoObjective({1e-6, 3e-6, 0, 3e-6, 3e-6, -1e-6, 0, 1e-6}, {0, 0, 0, 0}));
    EXPECT_EQ(Order(s, 4), (std::vector<int32_t>{1, 3, 0, 2}));
    // Everyone is dominated here: 0 by 1 and 3, 1 by 3, 2 by 0 and 1, 3 by 2. Solutions 1 and 3,
    // with one dominator each, take rank 1; then 0 is free, then 2. So 3 ranks ahead of its
    // dominator 2.
    EXPECT_EQ(s.rankV, (std::vector<int32_t>{1, 1, 2, 3}));
  }
  {
    // Mutual tolerance: the lower position ranks first.
    const selectmodel::Lineup s = Ranked(TwoObjective({0, 1e-6, 1e-6, 0}, {0, 0}));
    EXPECT_EQ(s.rankV, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Order(s, 2), (std::vector<int32_t>{0, 1}));
  }
}

TEST(SelectModel, DensityLineExample) {
  // Positions 0 and 1 stand before the front; the front is positions 2 to 6.
  const Population p = TwoObjective({0, 0, 0, 0, 5, 20, 17, 4, 8, 16, 2, 24, 14, 8}, {0, 1, 2, 3, 4, 5, 6});
  selectmodel::Lineup s = selectmodel::Load(p);
  // Two of the five places are taken before the front, leaving three for its five members, so two
  // must go.
  s.SData = 5;
  selectmodel::DensityTrace trace;
  selectmodel::SortDensity(s, 2, 6, &trace);
  // Indices count from the start of the front: 0 is solution 2, with the highest density,
  // 0.516667. It keeps that value in den[2] but is passed over, so the next to go is index 4 at
  // 0.35.
  EXPECT_EQ(trace.removed, (std::vector<int32_t>{0, 4}));
  ASSERT_EQ(trace.den.size(), 3u);
  const std::vector<double> initial = {0.516667, 0.356667, 0.466667, 0.39, 0.416667};
  const std::vector<double> second = {0.516667, 0.106667, 0.166667, 0.14, 0.35};
  for (std::size_t m = 0; m < 5; ++m) {
    EXPECT_NEAR(trace.den[0][m], initial[m], 1e-6);
    EXPECT_NEAR(trace.den[2][m], second[m], 1e-6);
  }
  // Solution 2 changes places with solution 5, the last one kept; solution 6 already stands at the
  // back.
  EXPECT_EQ(Order(s, 7), (std::vector<int32_t>{0, 1, 5, 3, 4, 2, 6}));
  EXPECT_EQ(Violations(s), (std::vector<double>{0, 1, 5, 3, 4, 2, 6}));  // V moves with its rows
}

TEST(SelectModel, DensityTiesGoToLowestPosition) {
  const Population p = TwoObjective({0, 12, 3, 8, 6, 4, 9, 0}, {0, 0, 0, 0});
  selectmodel::Lineup s = selectmodel::Load(p);
  s.SData = 2;
  selectmodel::DensityTrace trace;
  selectmodel::SortDensity(s, 0, 3, &trace);
  // The tie must hold to the last bit; otherwise rounding, not position, would choose between the
  // two inner points.
  EXPECT_EQ(testio::Bits(trace.den[0][1]), testio::Bits(trace.den[0][2]));
  EXPECT_EQ(trace.removed, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Order(s, 4), (std::vector<int32_t>{0, 3, 2, 1}));
}

TEST(SelectModel, DensityDuplicateRows) {
  const Population p = TwoObjective({0, 16, 3, 12, 3, 12, 9, 4, 12, 0}, {0, 0, 0, 0, 0});
  selectmodel::Lineup s = selectmodel::Load(p);
  s.SData = 3;
  selectmodel::DensityTrace trace;
  selectmodel::SortDensity(s, 0, 4, &trace);
  EXPECT_EQ(testio::Bits(trace.den[0][1]), testio::Bits(trace.den[0][2]));
  // Removing one copy does not save the other: both duplicates go, and three distinct points
  // remain.
  EXPECT_EQ(trace.removed, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(trace.den[1][2], 0.366668701171875);
  EXPECT_EQ(Order(s, 5), (std::vector<int32_t>{0, 4, 3, 2, 1}));
}

TEST(SelectModel, DensityEarlyReturnsAndNaN) {
  const Population p = TwoObjective({0, 12, 3, 8, 6, 4, 9, 0}, {0, 0, 0, 0});
  for (int32_t sdata : {3, 1, 4}) {  // overhang by one, one place left, front fits
    selectmodel::Lineup s = selectmodel::Load(p);
    s.SData = sdata;
    selectmodel::DensityTrace trace;
    selectmodel::SortDensity(s, 0, 3, &trace);
    EXPECT_TRUE(trace.removed.empty());
    // Only the front that fits gets its densities recorded, and then nothing is removed; the other
    // two cases return before that.
    EXPECT_EQ(trace.den.size(), sdata == 4 ? 1u : 0u);
    EXPECT_EQ(Order(s, 4), (std::vector<int32_t>{0, 1, 2, 3}));
  }
  // A NaN makes every density NaN: removal in ascending position order.
  Population q = TwoObjective({0, 12, 3, 8, 6, 4, 9, 0, 12, -4}, {0, 0, 0, 0, 0});
  // F[3] is the second objective of solution 1.
  q.F[3] = kNaN;
  selectmodel::Lineup s = selectmodel::Load(q);
  s.SData = 2;
  selectmodel::DensityTrace trace;
  selectmodel::SortDensity(s, 0, 4, &trace);
  EXPECT_EQ(trace.removed, (std::vector<int32_t>{0, 1, 2}));
  // Solutions 0 and 1 swap with 4 and 3, the last ones kept; solution 2 is already in place.
  EXPECT_EQ(Order(s, 5), (std::vector<int32_t>{4, 3, 2, 1, 0}));
}

TEST(SelectModel, TenSolutionExample) {
  const Population p = testio::TenSolutions();
  const std::vector<std::vector<int>> expected = testio::TenSolutionSurvivors();
  const auto check = [&](double N, const std::vector<int>& sols) {
    const Outcome o = ModelVelkor(p, N);
    // This must be an ASSERT: it leaves the lambda on a wrong size, before the loop indexes the
    // outputs by the expected count.
    ASSERT_EQ(o.f2Cols, sols.size()) << "N=" << N;
    EXPECT_EQ(o.f2Rows, 2u);
    EXPECT_EQ(o.x2Rows, 1u);
    EXPECT_EQ(o.x2Cols, sols.size());
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.v2Cols, sols.size());
    for (std::size_t c = 0; c < sols.size(); ++c) {
      const std::size_t sol = static_cast<std::size_t>(sols[c]);
      EXPECT_EQ(o.X2[c], 10.0 + sols[c]) << "N=" << N << " column " << c;
      EXPECT_EQ(o.F2[2 * c], p.F[2 * sol]);
      EXPECT_EQ(o.F2[2 * c + 1], p.F[2 * sol + 1]);
      EXPECT_EQ(o.V2[c], p.V[sol]) << "N=" << N << " column " << c;
    }
  };
  for (int N = 0; N <= 10; ++N) check(N, expected[static_cast<std::size_t>(N)]);
  check(11, expected[10]);
  check(2147483647.0, expected[10]);
  // A fractional N is cut toward zero, so 2.9 selects two and -0.7 selects none; an N above the
  // population size acts like 10.
  check(2.9, expected[2]);
  check(0.7, expected[0]);
  check(-0.7, expected[0]);
  EXPECT_EQ(ModelVelkor(p, 5).V2, (std::vector<double>{0, 0.000006, 0, 0, 0}));
}

// SPDX-License-Identifier: BSD-3-Clause
// What both module files do alike, through the test host, one table over the
// module: the messages of wrong calls in checking order, V in every vector shape
// and as a matrix, a call after a larger one, and the API version.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "module_io.h"

using testio::Outcome;
using testio::Population;
using testio::Which;

namespace {
// The hand-worked population of each module: Velkor's ten solutions (N = 5), and
// Quastel's six with a NaN V.
Population Worked(Which w) { return w == Which::Velkor ? testio::TenSolutions() : testio::SixSolutions(); }
constexpr double kWorkedN = 5;

// The module's call with inputs F, X, V and, for Velkor, N; count more or fewer
// inputs than that (the extra ones N again).
testhost::CallResult CallWith(Which w, int nlhs, int extraInputs, const mxArray* F, const mxArray* X,
                              const mxArray* V, const mxArray* N) {
  std::vector<const mxArray*> in = {F, X, V};
  if (w == Which::Velkor) in.push_back(N);
  if (extraInputs < 0) in.resize(in.size() - static_cast<std::size_t>(-extraInputs));
  for (int k = 0; k < extraInputs; ++k) in.push_back(N);
  return testio::Loaded(w).Call(nlhs, in);
}

class EveryModule : public ::testing::TestWithParam<Which> {};
}  // namespace

// The argument counts come first, the input count before the output count, then
// the population; a rejected call creates no array and leaves none behind.
TEST_P(EveryModule, MessagesInOrder) {
  const Which w = GetParam();
  const std::string inputs = w == Which::Velkor ? "Four input required." : "Three input required.";
  auto F = testhost::Matrix(2, 5);
  auto X = testhost::Matrix(1, 4);
  auto X5 = testhost::Matrix(1, 5);
  auto V = testhost::Matrix(1, 5);
  auto N = testhost::Scalar(2);
  const struct {
    int nlhs, extraInputs;
    const mxArray* X;
    std::string message;
  } cases[] = {
      {3, -1, X5.get(), inputs},
      {0, 1, X5.get(), inputs},
      {1, 0, X5.get(), "Three output arguments"},
      {0, 0, X5.get(), "Three output arguments"},
      {3, 0, X.get(), "Input F and X must have the same number."},
  };
  // The column error is told its sizes first.
  const testhost::ExpectWarnings sizes({std::string(testio::NameOf(w)) + ":columnSizes"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(testio::NameOf(w)) + ", " + std::to_string(c.nlhs) + " outputs, " + c.message);
    const long before = testhost::LiveArrays();
    testhost::CallLog().clear();
    const testhost::CallResult r = CallWith(w, c.nlhs, c.extraInputs, F.get(), c.X, V.get(), N.get());
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(testhost::LiveArrays(), before);
    for (const auto& call : testhost::CallLog()) EXPECT_NE(call, "mxCreateDoubleMatrix_730");
  }
}

// V as a column, a longer row or column, or a matrix with two rows gives what V as
// a row gives: only its first n values count, V2 is a row, and the longer ones and
// the matrix warn (<Module>:vShape).
TEST_P(EveryModule, EveryShapeOfVGivesTheResultOfARow) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const Which w = GetParam();
  const Population p = Worked(w);
  const Outcome base = testio::CallOn(w, testio::Loaded(w), p, kWorkedN);
  ASSERT_FALSE(base.failed) << base.error;
  ASSERT_EQ(base.v2Rows, 1u);
  std::vector<double> longer = p.V;
  longer.insert(longer.end(), {5, -5});
  const std::string vShape = std::string(testio::NameOf(w)) + ":vShape";
  const struct {
    const char* name;
    std::size_t rows, cols;
    const std::vector<double>& values;
    std::vector<std::string> warnings;
  } shapes[] = {
      {"column", p.n, 1, p.V, {}},
      {"longer row", 1, p.n + 2, longer, {vShape}},
      {"longer column", p.n + 2, 1, longer, {vShape}},
      {"matrix", 2, (p.n + 2) / 2, longer, {vShape}},
  };
  auto F = testhost::Matrix(p.fdim, p.n, p.F);
  auto X = testhost::Matrix(p.xdim, p.n, p.X);
  auto N = testhost::Scalar(kWorkedN);
  for (const auto& shape : shapes) {
    auto V = testhost::Matrix(shape.rows, shape.cols, shape.values);
    const testhost::ExpectWarnings expected(shape.warnings);
    testhost::CallResult r = CallWith(w, 3, 0, F.get(), X.get(), V.get(), N.get());
    Outcome want = base;
    // The shape's warning, then those of the values, which the row gave too.
    want.warnings = shape.warnings;
    want.warnings.insert(want.warnings.end(), base.warnings.begin(), base.warnings.end());
    EXPECT_EQ(testio::OutcomeDifference(testio::ReadOutcome(r), want), "")
        << testio::NameOf(w) << ", V as a " << shape.name;
  }
}

// The warnings about values that a call cannot use as meant, once each per call,
// with their counts, and the results they leave: a NaN V is infeasible (last for
// Velkor, never returned by Quastel), and without objectives every feasible
// solution ranks alike. No solutions, or infeasible ones with numbers, warn nothing.
TEST_P(EveryModule, ValuesThatCannotBeUsedWarnOnceEach) {
  const Which w = GetParam();
  const std::string m = testio::NameOf(w);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::size_t fdim, n;
    std::vector<double> F, V;
    std::vector<std::string> warnings;
    std::vector<double> velkor, quastel;  // X2 of each module (X = 1 .. n), N = n
    const char* count;                    // the message's start
  } cases[] = {
      {"a NaN V", 2, 3, {1, 1, 0, 0, 2, 2}, {0, nan, 0}, {m + ":nanViolation"}, {1, 3, 2}, {1}, "1 solution has"},
      {"every V NaN", 1, 3, {1, 2, 3}, {nan, nan, nan}, {m + ":nanViolation"}, {1, 2, 3}, {}, "3 solutions have"},
      {"no objectives", 0, 3, {}, {0, 5, 0}, {m + ":noObjectives"}, {1, 3, 2}, {1, 3}, "F has no objectives for 3"},
      {"no objectives, a NaN V", 0, 2, {}, {nan, 0}, {m + ":nanViolation", m + ":noObjectives"}, {2, 1}, {2},
       "1 solution has"},
      {"no solutions", 0, 0, {}, {}, {}, {}, {}, ""},
      {"infeasible with numbers", 1, 2, {1, 0}, {7, 0}, {}, {2, 1}, {2}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(m + ", " + c.name);
    Population p = testio::Numbered(c.fdim, c.F, c.V, 1);
    p.n = c.n;
    p.X.resize(c.n);
    const testhost::ExpectWarnings expected(c.warnings);
    auto F = testhost::Matrix(p.fdim, p.n, p.F);
    auto X = testhost::Matrix(1, p.n, p.X);
    auto V = testhost::Matrix(1, p.n, p.V);
    auto N = testhost::Scalar(static_cast<double>(c.n));
    const testhost::CallResult r = CallWith(w, 3, 0, F.get(), X.get(), V.get(), N.get());
    std::vector<std::string> got;
    for (const testhost::Warning& warning : r.warnings) got.push_back(warning.identifier);
    EXPECT_EQ(got, c.warnings);
    if (!r.warnings.empty()) {
      EXPECT_EQ(r.warnings[0].message.rfind(c.count, 0), 0u) << r.warnings[0].message;
    }
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(testhost::Get(r.outputs[1].get()).data, w == Which::Velkor ? c.velkor : c.quastel);
  }
}

// A larger call first (200 solutions on a line, all kept), then the hand-worked
// call again: the same bits as before.
TEST_P(EveryModule, ASmallCallAfterALargeOneGivesItsOwnResult) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  const Which w = GetParam();
  const Population p = Worked(w);
  const Outcome base = testio::CallOn(w, testio::Loaded(w), p, kWorkedN);
  Population big;
  big.fdim = 2, big.xdim = 1, big.n = 200;
  for (std::size_t i = 0; i < big.n; ++i) {
    big.F.push_back(static_cast<double>(i));
    big.F.push_back(-static_cast<double>(i));
    big.X.push_back(static_cast<double>(i));
  }
  big.V.assign(big.n, 0.0);
  EXPECT_EQ(testio::CallOn(w, testio::Loaded(w), big, 200).f2Cols, 200u);
  EXPECT_EQ(testio::OutcomeDifference(testio::CallOn(w, testio::Loaded(w), p, kWorkedN), base), "");
}

TEST_P(EveryModule, ApiVersion) {
  EXPECT_EQ(testio::Loaded(GetParam()).ApiVersion(), (std::pair<unsigned, unsigned>{131450u, 0u}));
}

INSTANTIATE_TEST_SUITE_P(BothModules, EveryModule, ::testing::Values(Which::Velkor, Which::Quastel),
                         [](const ::testing::TestParamInfo<Which>& i) { return std::string(testio::NameOf(i.param)); });

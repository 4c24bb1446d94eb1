// SPDX-License-Identifier: BSD-3-Clause
// Calls made while another call waits in the host: MATLAB and Octave can run user
// code inside a warning (a debugger stop, a warning handler), and that code may
// call either module again. For every warning of both modules, a hook that the
// test host runs inside the warning makes such a call, small or large, of the
// same module or the other; the outer and the inner call must each give exactly
// what they give when made apart. A warning turned into an error must leave
// nothing behind.
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <string>
#include <vector>

#include "robustness/module_calls.h"

using namespace robustness;

namespace {

// One call: the module, its inputs (made afresh for each use) and a name.
struct CallCase {
  std::string name;
  Which which;
  std::function<std::vector<ArrayPtr>()> inputs;
  std::vector<std::string> warnings;  // identifiers the call gives, in order
};

ArrayPtr Uniform(std::size_t m, std::size_t n, uint64_t seed) {
  Stream r{seed};
  std::vector<double> v(m * n);
  for (double& x : v) x = r.Unit();
  return testhost::Matrix(m, n, std::move(v));
}

std::vector<ArrayPtr> WithN(std::vector<ArrayPtr> in, Which w, double N) {
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
  return in;
}

// F of testio::TenSolutions with one row per solution (10 x 2), as most toolboxes
// keep it.
ArrayPtr TenSolutionsInRows() {
  const Population p = testio::TenSolutions();
  std::vector<double> Fr(20);
  for (std::size_t i = 0; i < 10; ++i) Fr[i] = p.F[2 * i], Fr[10 + i] = p.F[2 * i + 1];
  return testhost::Matrix(10, 2, std::move(Fr));
}

// Outer calls: one per warning of each module.
std::vector<CallCase> WarningCalls() {
  std::vector<CallCase> calls;
  for (Which w : {Which::Velkor, Which::Quastel}) {
    const std::string m = NameOf(w);
    // The call: F 3 x 2, V with one value per row of F.
    calls.push_back({m + " transposed input", w,
                     [w] { return WithN(Inputs(Uniform(3, 2, 1), Row({1, 2}), Row({0, 0, 0})), w, 1); },
                     {m + ":transposedInput"}});
    // One solution per row, ten of them, with two decision values each.
    calls.push_back({m + " ten solutions in rows", w,
                     [w] {
                       const Population p = testio::TenSolutions();
                       return WithN(Inputs(TenSolutionsInRows(), Filled(10, 2, 10), testhost::Matrix(10, 1, p.V)), w,
                                    5);
                     },
                     {m + ":transposedInput"}});
    // The same rows with X = 1:10: the warning, then the column error.
    calls.push_back({m + " ten solutions in rows, X = 1:10", w,
                     [w] {
                       const Population p = testio::TenSolutions();
                       return WithN(Inputs(TenSolutionsInRows(), Filled(1, 10), testhost::Matrix(10, 1, p.V)), w, 5);
                     },
                     {m + ":transposedInput", m + ":columnSizes"}});
    // X = [] for no decision values: the sizes, then the column error.
    calls.push_back({m + " X = []", w, [w] { return WithN(Inputs(GoodF(), testhost::Matrix(0, 0), GoodV()), w, 2); },
                     {m + ":columnSizes"}});
    // A failed evaluation among feasible solutions.
    calls.push_back({m + " a NaN objective", w,
                     [w] {
                       return WithN(Inputs(testhost::Matrix(2, 3, {0, 1, 1, 0, std::nan(""), 0}), GoodX(),
                                           Row({0, 0, 0})),
                                    w, 2);
                     },
                     {m + ":nanObjective"}});
    // V a matrix of constraint values, two rows for three solutions.
    calls.push_back({m + " V a 2 x 3 matrix", w,
                     [w] { return WithN(Inputs(GoodF(), GoodX(), testhost::Matrix(2, 3, {0, 1, 0, 0, 0, 2})), w, 2); },
                     {m + ":vShape"}});
    // Both: F 4 x 2 and V a 2 x 2 matrix, four elements for four rows of F.
    calls.push_back({m + " transposed and V a matrix", w,
                     [w] {
                       return WithN(Inputs(Uniform(4, 2, 5), Row({1, 2}), testhost::Matrix(2, 2, {0, 0, 0, 0})), w, 1);
                     },
                     {m + ":transposedInput", m + ":vShape"}});
  }
  return calls;
}

// Inner calls: small and large, with and without the work of ranking and thinning.
std::vector<CallCase> InnerCalls() {
  std::vector<CallCase> calls;
  for (Which w : {Which::Velkor, Which::Quastel}) {
    const std::string m = NameOf(w);
    calls.push_back({m + " 2 x 1000", w,
                     [w] { return WithN(Inputs(Uniform(2, 1000, 2), Filled(1, 1000), Row(std::vector<double>(1000, 0))),
                                        w, 500); },
                     {}});
    // The large call: 50 objectives of 200,000 solutions, all infeasible
    // (a quarter of that here, which still outgrows every outer call many times).
    calls.push_back({m + " 50 x 50000 infeasible", w,
                     [w] {
                       return WithN(Inputs(Uniform(50, 50000, 3), Filled(1, 50000), Row(std::vector<double>(50000, 1))),
                                    w, 5);
                     },
                     {}});
    // A large feasible one, which ranks, thins and filters.
    calls.push_back({m + " 3 x 4000 feasible", w,
                     [w] {
                       return WithN(Inputs(Uniform(3, 4000, 4), Filled(2, 4000), Row(std::vector<double>(4000, 0))),
                                    w, 1000);
                     },
                     {}});
  }
  return calls;
}

// The outcome of the call made on its own.
Outcome Apart(const CallCase& s) {
  const testhost::ExpectWarnings expected(s.warnings);
  Invocation v = Invoke(testio::Loaded(s.which), 3, s.inputs());
  EXPECT_NE(v.kind, Invocation::Escaped) << s.name << ": " << v.what;
  return testio::ReadOutcome(v.result);
}

}  // namespace

// For each outer warning and each inner call: the inner call made inside every
// warning of the outer call.
TEST(Reentry, CallInsideAWarningChangesNeitherCall) {
  const std::vector<CallCase> outers = WarningCalls(), inners = InnerCalls();
  for (const CallCase& outer : outers) {
    const Outcome outerApart = Apart(outer);
    for (const CallCase& inner : inners) {
      SCOPED_TRACE(outer.name + ", inside it " + inner.name);
      const Outcome innerApart = Apart(inner);
      std::vector<Outcome> innerNested;
      std::vector<std::string> expected = outer.warnings;
      expected.insert(expected.end(), inner.warnings.begin(), inner.warnings.end());
      const testhost::ExpectWarnings allowed(expected);
      int depth = 0;
      const testhost::WarningHook hook([&](const testhost::Warning&) {
        if (depth > 0) return;  // the inner call's own warnings run no further call
        ++depth;
        Invocation v = Invoke(testio::Loaded(inner.which), 3, inner.inputs());
        --depth;
        EXPECT_NE(v.kind, Invocation::Escaped) << v.what;
        innerNested.push_back(testio::ReadOutcome(v.result));
      });
      Invocation v = Invoke(testio::Loaded(outer.which), 3, outer.inputs());
      ASSERT_NE(v.kind, Invocation::Escaped) << v.what;
      const Outcome outerNested = testio::ReadOutcome(v.result);
      EXPECT_EQ(Difference(outerNested, outerApart), "");
      ASSERT_EQ(innerNested.size(), outer.warnings.size());
      for (const Outcome& o : innerNested) EXPECT_EQ(Difference(o, innerApart), "");
    }
  }
}

// A warning that the host turns into an error (Octave's warning('error', id))
// ends the call there: it fails with that error and leaves nothing behind, and the
// module's next call is right.
TEST(Reentry, WarningTurnedIntoAnErrorLeavesNothingBehind) {
  for (const CallCase& s : WarningCalls()) {
    SCOPED_TRACE(s.name);
    Watched m(s.which);
    const Outcome small = CallOn(s.which, m.module, SmallPopulation(), 4);
    ASSERT_FALSE(small.failed) << small.error;
    std::vector<ArrayPtr> in = s.inputs();
    const long arrays = testhost::LiveArrays();
    const long blocks = probe::liveBlocks;
    const testhost::ExpectWarnings allowed(s.warnings);
    Invocation v;
    {
      const testhost::WarningHook hook(
          [](const testhost::Warning& w) { throw testhost::MexError(w.identifier, w.message); });
      v = Invoke(m.module, 3, in);
    }
    ASSERT_EQ(v.kind, Invocation::Raised) << v.what;
    EXPECT_EQ(v.result.identifier, s.warnings.front());
    for (const auto& slot : v.result.outputs) EXPECT_EQ(slot.get(), nullptr) << "an output was made";
    EXPECT_EQ(testhost::LiveArrays(), arrays);
    if (m.watched) {
      EXPECT_EQ(probe::liveBlocks, blocks) << "module storage left behind";
    }
    EXPECT_EQ(Difference(small, CallOn(s.which, m.module, SmallPopulation(), 4)), "");
  }
}

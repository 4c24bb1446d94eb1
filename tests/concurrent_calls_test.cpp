// SPDX-License-Identifier: BSD-3-Clause
// Calls of the library's entry points from many threads at once, each with settings
// of its own, against one thread's results: every call runs on its own state, the
// pool goes to one call at a time and the others run alone, and the bits never
// depend on the mix. Beside them the kept workers are ended again and again, which
// must leave every call that uses them to finish. The thread sanitizer's run
// watches the same program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "generators.h"
#include "parallel.h"
#include "velkor.h"

using namespace velkor;

namespace {
struct Case {
  testio::Population p;
  int32_t N;
  std::vector<int32_t> selected, filtered;  // one thread's results
};

PopulationView ViewOf(const testio::Population& p) {
  PopulationView view;
  view.F = p.F.data();
  view.V = p.V.data();
  view.FDim = static_cast<int32_t>(p.fdim);
  view.n = static_cast<int32_t>(p.n);
  return view;
}

// Small populations of every style of value, and a few on which the stages put
// teams to work (ranking, thinning and the filter's shared blocks).
std::vector<Case> Cases() {
  testgen::Stream r(2027);
  std::vector<Case> cases;
  for (int k = 0; k < 24; ++k) {
    const std::size_t n = r.Below(120), fdim = 1 + r.Below(4);
    cases.push_back({testgen::RandomPopulation(r, n, fdim, 0, k % 4), static_cast<int32_t>(r.Below(n + 2)), {}, {}});
  }
  for (std::size_t n : {2500, 4000, 6000}) {
    testio::Population p = testgen::RandomPopulation(r, n, 3, 0, 1);
    p.V.assign(n, 0.0);
    cases.push_back({p, static_cast<int32_t>(n / 2), {}, {}});
  }
  Settings alone;
  alone.threads = 1;
  for (Case& c : cases) {
    c.selected = SelectSurvivors(ViewOf(c.p), c.N, alone);
    c.filtered = FilterDominated(ViewOf(c.p), alone);
  }
  return cases;
}

// The settings of thread t's k-th call: thread counts, instruction sets and memory
// budgets of every kind, changing from call to call.
Settings Mixed(int t, std::size_t k) {
  static const char* const threads[] = {nullptr, "1", "3", "8", "64"};
  static const char* const sets[] = {nullptr, "baseline", "avx", "avx512", "neon"};
  static const char* const memory[] = {nullptr, "0", "1", "64"};
  const std::size_t i = static_cast<std::size_t>(t) * 7 + k;
  return SettingsFromTexts(threads[i % 5], sets[(i / 5) % 5], memory[(i / 3) % 4]);
}
}  // namespace

TEST(ConcurrentCalls, EightThreadsWithMixedSettingsGetOneThreadsBits) {
  const std::vector<Case> cases = Cases();
  std::atomic<bool> calling{true};
  std::atomic<long> shutdowns{0};
  std::thread ender([&] {
    while (calling.load()) {
      ShutdownThreads();
      shutdowns.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::vector<std::string> faults(8);
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const Case& c = cases[(k + 5 * static_cast<std::size_t>(t) + static_cast<std::size_t>(round)) % cases.size()];
          const Settings s = Mixed(t, k + static_cast<std::size_t>(round));
          if (SelectSurvivors(ViewOf(c.p), c.N, s) != c.selected && faults[t].empty())
            faults[t] = "a selection of " + std::to_string(c.p.n) + " solutions differs";
          if (FilterDominated(ViewOf(c.p), s) != c.filtered && faults[t].empty())
            faults[t] = "a filter pass of " + std::to_string(c.p.n) + " solutions differs";
        }
      }
    });
  }
  for (std::thread& c : callers) c.join();
  calling = false;
  ender.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  EXPECT_GT(shutdowns.load(), 0);
}

// A call's result does not depend on whether another call holds the workers: the
// same large selection on two threads at once, each under a team count of 8, gives
// one thread's bits on both (one of them runs alone).
TEST(ConcurrentCalls, TwoLargeCallsAtOnceBothGetTheBits) {
  testgen::Stream r(7);
  testio::Population p = testgen::RandomPopulation(r, 6000, 2, 0, 1);
  p.V.assign(p.n, 0.0);
  Settings one, eight;
  one.threads = 1;
  eight.threads = 8;
  const std::vector<int32_t> want = SelectSurvivors(ViewOf(p), 3000, one);
  std::vector<int32_t> a, b;
  std::thread first([&] { a = SelectSurvivors(ViewOf(p), 3000, eight); });
  std::thread second([&] { b = SelectSurvivors(ViewOf(p), 3000, eight); });
  first.join();
  second.join();
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
}

TEST(ConcurrentCalls, TheEntryPointsRefuseWhatIsNoPopulation) {
  const double F[4] = {1, 2, 3, 4};
  const struct {
    const char* what;
    PopulationView view;
    int32_t N;
  } cases[] = {
      {"negative n", {F, nullptr, 2, -1}, 1},
      {"negative FDim", {F, nullptr, -2, 2}, 1},
      {"no F", {nullptr, nullptr, 2, 2}, 1},
      {"more than 2^31 values", {F, nullptr, 65536, 65537}, 1},
      {"negative N", {F, nullptr, 2, 2}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(SelectSurvivors(c.view, c.N), std::invalid_argument) << c.what;
    if (c.N >= 0) {
      EXPECT_THROW(FilterDominated(c.view), std::invalid_argument) << c.what;
    }
  }
  // Empty populations and no V are populations.
  EXPECT_EQ(SelectSurvivors(PopulationView{nullptr, nullptr, 3, 0}, 5), std::vector<int32_t>{});
  EXPECT_EQ(FilterDominated(PopulationView{F, nullptr, 2, 2}), std::vector<int32_t>{0});
  EXPECT_EQ(SelectSurvivors(PopulationView{F, nullptr, 2, 2}, 1), std::vector<int32_t>{0});
}

// SPDX-License-Identifier: BSD-3-Clause
// Thousands of calls in a row of one loaded module file, against each population's
// result in a freshly loaded module, with the heap watched; and load/unload cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "robustness/module_calls.h"

using namespace robustness;

namespace {
struct Job {
  Population p;
  double N = 0;
  Outcome fresh;  // the result of a first call in a freshly loaded module
};

std::vector<Job> MakeJobs(Which w, std::size_t count, std::size_t maxN) {
  Stream r{w == Which::Velkor ? 0x5eed1ULL : 0x5eed2ULL};
  std::vector<Job> jobs;
  for (std::size_t j = 0; j < count; ++j) {
    // Sizes spread from empty to maxN, in no particular order.
    const std::size_t n = j == 0 ? 0 : (j * 7919) % (maxN + 1);
    Job job;
    job.p = RandomPopulation(r, n, r.Below(5), r.Below(4), static_cast<int>(j % 4));
    const double choices[] = {0,
                              1,
                              static_cast<double>(n / 3),
                              static_cast<double>(n / 2) + 0.9,
                              static_cast<double>(n > 0 ? n - 1 : 0),
                              static_cast<double>(n),
                              static_cast<double>(n + 7),
                              2147483647.0,
                              -0.7};
    job.N = choices[r.Below(sizeof choices / sizeof choices[0])];
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Each job's result in a module loaded for that job alone.
void RecordFreshResults(Which w, std::vector<Job>& jobs) {
  for (Job& job : jobs) {
    Module fresh(PathOf(w));
    job.fresh = CallOn(w, fresh, job.p, job.N);
  }
}

}  // namespace


class RepeatedCalls : public ::testing::TestWithParam<Which> {};

TEST_P(RepeatedCalls, ResultsMatchAFreshModuleAndMemoryStaysBounded) {
  const Which w = GetParam();
  const std::size_t calls = Light() ? 1000 : 6000;
  std::vector<Job> jobs = MakeJobs(w, Light() ? 16 : 40, Light() ? 80 : 160);
  // The generated populations hold failed evaluations and V buffers longer than n.
  std::vector<std::string> warned = testio::ValueWarnings();
  warned.push_back(std::string(NameOf(w)) + ":vShape");
  const testhost::ExpectWarnings expected(warned);
  RecordFreshResults(w, jobs);
  ASSERT_FALSE(IsLoaded(PathOf(w))) << "the module stayed loaded, so the reference calls were not first calls";

  Watched m(w);
  auto callJob = [&](const Job& job) -> std::string {
    const Outcome o = CallOn(w, m.module, job.p, job.N);
    // The host's logs keep names and messages as strings; empty them so that
    // only the module's blocks are counted between calls.
    testhost::CallLog().clear();
    testhost::WarningLog().clear();
    return Difference(job.fresh, o);
  };
  // Warm-up: every job once, so that the persistent storage reaches its largest
  // size and the host's call log its longest.
  for (const Job& job : jobs) ASSERT_EQ(callJob(job), "") << "n = " << job.p.n;

  // Growing, shrinking, alternating extremes, then random order.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return jobs[a].p.n < jobs[b].p.n; });
  std::vector<std::size_t> sequence;
  Stream r{99};
  while (sequence.size() < calls) {
    switch ((sequence.size() / order.size()) % 4) {
      case 0: sequence.insert(sequence.end(), order.begin(), order.end()); break;
      case 1: sequence.insert(sequence.end(), order.rbegin(), order.rend()); break;
      case 2:
        for (std::size_t i = 0; i < order.size(); ++i)
          sequence.push_back(i % 2 == 0 ? order[i / 2] : order[order.size() - 1 - i / 2]);
        break;
      default:
        for (std::size_t i = 0; i < order.size(); ++i) sequence.push_back(r.Below(order.size()));
    }
  }
  sequence.resize(calls);
  const long heapBase = HeapInUse();
  const long long moduleBase = probe::liveBytes;
  const long long allBase = probe::allBytes;
  const long arraysBase = testhost::LiveArrays();

  long heapMax = heapBase;
  long long moduleMax = moduleBase;
  long long allMax = allBase;
  std::size_t mismatches = 0;
  for (std::size_t c = 0; c < sequence.size(); ++c) {
    const Job& job = jobs[sequence[c]];
    const std::string diff = callJob(job);
    if (!diff.empty() && ++mismatches <= 5)
      ADD_FAILURE() << "call " << c << " (n = " << job.p.n << ", N = " << job.N << "): " << diff;
    heapMax = std::max(heapMax, HeapInUse());
    moduleMax = std::max(moduleMax, probe::liveBytes);
    allMax = std::max(allMax, probe::allBytes);
    ASSERT_EQ(testhost::LiveArrays(), arraysBase);
  }
  EXPECT_EQ(mismatches, 0u);
  // Between calls the module holds only its persistent array, already at its
  // largest after the warm-up.
  EXPECT_EQ(moduleMax, moduleBase);
  // Nor does anything else keep a block of a call: the C++ heap between calls is
  // exactly what it was after the warm-up.
  EXPECT_EQ(allMax, allBase) << "C++ heap blocks in use grew over " << calls << " calls";
  // The allocator's own count also holds the blocks that its thread cache keeps,
  // so it may move a little, but a leak of one store per call would show.
  EXPECT_LE(heapMax - heapBase, 512L << 10) << "heap in use grew over " << calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(BothModules, RepeatedCalls, ::testing::Values(Which::Velkor, Which::Quastel),
                         [](const ::testing::TestParamInfo<Which>& i) { return std::string(NameOf(i.param)); });

// A larger population first, then a smaller one: the same as the smaller alone.
TEST(RepeatedCalls, ShrinkingPopulationMatchesItsFirstCall) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  Stream r{5};
  const Population big = RandomPopulation(r, 300, 3, 2, 1);
  const Population small = RandomPopulation(r, 17, 3, 2, 1);
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Outcome alone;
    {
      Module fresh(PathOf(w));
      alone = CallOn(w, fresh, small, 9);
    }
    Module m(PathOf(w));
    ASSERT_FALSE(CallOn(w, m, big, 150).failed);
    EXPECT_EQ(Difference(alone, CallOn(w, m, small, 9)), "") << NameOf(w);
  }
}

TEST(LoadUnload, ConstructCallAndDestroyRepeatedly) {
  const int cycles = Light() ? 30 : 300;
  const Population p = LayeredPopulation(30);
  Outcome reference[2];
  long heapAfterWarmUp = 0;
  long long blocksAfterWarmUp = 0;
  const long arrays = testhost::LiveArrays();
  for (int c = 0; c < cycles; ++c) {
    for (Which w : {Which::Velkor, Which::Quastel}) {
      SCOPED_TRACE(std::string(NameOf(w)) + " cycle " + std::to_string(c));
      const int i = w == Which::Velkor ? 0 : 1;
      {
        Module m(PathOf(w));
        EXPECT_EQ(m.ApiVersion(), (std::pair<unsigned, unsigned>(131450u, 0u)));
        const Outcome o = CallOn(w, m, p, 11);
        ASSERT_FALSE(o.failed) << o.error;
        if (c == 0) {
          reference[i] = o;
        } else {
          EXPECT_EQ(Difference(reference[i], o), "");
        }
        // An error leaves nothing that would keep the module alive.
        {
          const testhost::ExpectWarnings sizes({std::string(NameOf(w)) + ":columnSizes"});
          auto bad = Invoke(m, 3, Inputs(GoodF(), Filled(1, 5), GoodV()));
          EXPECT_EQ(bad.kind, Invocation::Raised);
          testhost::WarningLog().clear();  // its strings are not the module's
        }
      }
      ASSERT_FALSE(IsLoaded(PathOf(w))) << "the module was not unloaded";
    }
    // Both at once, interleaved: each keeps its own state.
    {
      Module v(PathOf(Which::Velkor)), q(PathOf(Which::Quastel));
      EXPECT_EQ(Difference(reference[0], CallOn(Which::Velkor, v, p, 11)), "");
      EXPECT_EQ(Difference(reference[1], CallOn(Which::Quastel, q, p, 0)), "");
      EXPECT_EQ(Difference(reference[0], CallOn(Which::Velkor, v, p, 11)), "");
    }
    testhost::CallLog().clear();
    if (c == 4) {
      heapAfterWarmUp = HeapInUse();
      blocksAfterWarmUp = probe::allBytes;
    }
  }
  if (probe::Active()) {
    EXPECT_EQ(probe::allBytes, blocksAfterWarmUp) << "C++ heap grew over the load cycles";
  }
  EXPECT_EQ(testhost::LiveArrays(), arrays);
  EXPECT_LE(HeapInUse() - heapAfterWarmUp, 64L << 10) << "heap in use grew over " << cycles << " load cycles";
}


// SPDX-License-Identifier: BSD-3-Clause
// The interrupt check of core/interrupt.h on its own (only the installing thread
// polls and throws; the others are told, and never throw), and each stage's
// unwinding: the stages of both modules run under a poll that says yes at its k-th
// call, for k from the first poll to past the last, alone and on a team; each run
// stops with Stopped or finishes with the uninterrupted result, no worker is given
// an arena of the C heap, and the next run is unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "filtering.h"
#include "heap_arenas.h"
#include "interrupt.h"
#include "parallel.h"
#include "population.h"
#include "selection.h"

using namespace velkor;

namespace {
std::atomic<int> polls{0};
std::atomic<bool> answer{false};
bool Poll() {
  ++polls;
  return answer.load();
}

// What CheckInterrupt does on a thread of its own: 0 returns false, 1 returns true,
// 2 throws Stopped.
int OnAnotherThread() {
  int outcome = 0;
  std::thread t([&] {
    try {
      outcome = CheckInterrupt() ? 1 : 0;
    } catch (const Stopped&) {
      outcome = 2;
    }
  });
  t.join();
  return outcome;
}
}  // namespace

TEST(Interrupt, OnlyTheInstallingThreadPollsAndThrowsTheOthersAreTold) {
  EXPECT_FALSE(CheckInterrupt());
  {
    const InterruptScope scope(&Poll);
    polls = 0;
    answer = false;
    EXPECT_FALSE(CheckInterrupt());
    EXPECT_EQ(polls.load(), 1);
    EXPECT_EQ(OnAnotherThread(), 0);
    EXPECT_EQ(polls.load(), 1) << "another thread reached the host";
    answer = true;
    EXPECT_EQ(OnAnotherThread(), 0) << "told before the installing thread saw it";
    EXPECT_EQ(polls.load(), 1);
    EXPECT_FALSE(InterruptSeen());
    EXPECT_THROW(CheckInterrupt(), Stopped);
    EXPECT_EQ(polls.load(), 2);
    EXPECT_TRUE(InterruptSeen());
    EXPECT_EQ(OnAnotherThread(), 1) << "another thread threw, or was not told";
    EXPECT_THROW(CheckInterrupt(), Stopped);
  }
  answer = true;
  EXPECT_FALSE(CheckInterrupt()) << "the scope has ended";
  EXPECT_FALSE(InterruptSeen());
  EXPECT_EQ(OnAnotherThread(), 0);
  {
    // A new scope starts without the earlier interrupt.
    answer = false;
    const InterruptScope scope(&Poll);
    EXPECT_FALSE(CheckInterrupt());
  }
  {
    const InterruptScope none(nullptr);
    answer = true;
    EXPECT_FALSE(CheckInterrupt());
  }
}

namespace {
bool NeverPoll() { return false; }
}  // namespace

// A scope opened inside another (a call made from inside a call) leaves the outer
// one as it was: its poll answers again afterwards, and an interrupt it had seen
// still stops it.
TEST(Interrupt, AnInnerScopePutsTheOuterOneBack) {
  const InterruptScope outer(&Poll);
  answer = false;
  {
    const InterruptScope inner(&NeverPoll);
    answer = true;
    polls = 0;
    EXPECT_FALSE(CheckInterrupt());
    EXPECT_EQ(polls.load(), 0) << "the outer poll was asked inside the inner scope";
  }
  EXPECT_THROW(CheckInterrupt(), Stopped) << "the outer poll is not back";
  {
    // The outer call has been interrupted; the inner one starts afresh.
    answer = false;
    const InterruptScope inner(&Poll);
    EXPECT_FALSE(CheckInterrupt());
    const InterruptScope none(nullptr);
    EXPECT_FALSE(CheckInterrupt());
  }
  EXPECT_THROW(CheckInterrupt(), Stopped) << "the outer interrupt was lost";
  EXPECT_EQ(OnAnotherThread(), 1);
}

namespace {
std::atomic<long> pollsUntilYes{0};
bool YesAtTheKthCall() {
  return pollsUntilYes.fetch_sub(1) == 1;  // k = 0: never
}

// A population of n solutions on the simplex of fdim objectives (one front, so that
// the ranking settles it and the thinning has work), X the solution's number, V 0
// but for every tenth solution.
struct Population {
  std::vector<double> F, X, V;
  int32_t n, fdim;
  Population(int32_t count, int32_t dims, uint64_t seed) : n(count), fdim(dims) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t j = 0; j < n; ++j) {
      double sum = 0;
      std::vector<double> f(static_cast<std::size_t>(fdim));
      for (double& v : f) sum += (v = unit(random));
      for (double v : f) F.push_back(v / sum);
      X.push_back(j + 1);
      V.push_back(j % 10 == 9 ? 1.0 : 0.0);
    }
  }
};

// One stage of a module on the loaded store; returns the survivors' numbers.
using Stage = std::vector<int32_t> (*)(const Population&);

void Load(const Population& p, int32_t keep) {
  XDim = 1;
  FDim = p.fdim;
  NData = p.n;
  SData = keep;
  LoadPopulation(p.F.data(), p.X.data(), p.V.data());
}

std::vector<int32_t> Selection(const Population& p) {
  Load(p, p.n / 2);
  Select();
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < SData; ++i) kept.push_back(static_cast<int32_t>(pX[i][0]));
  return kept;
}

std::vector<int32_t> Filter(const Population& p) {
  Load(p, 0);
  FilterDominated();
  return SurvivorPositions();
}

// Runs the stage under a poll that says yes at its k-th call (k = 0: never); true when it stopped
// (the store is then freed, as the host layer does), false when it finished, with
// its survivors in `kept`.
bool StoppedAt(Stage stage, const Population& p, long k, std::vector<int32_t>& kept) {
  pollsUntilYes = k;
  const InterruptScope scope(&YesAtTheKthCall);
  bool stopped = false;
  try {
    kept = stage(p);
  } catch (const Stopped&) {
    stopped = true;
  }
  FreePopulation();
  return stopped;
}
}  // namespace

TEST(Interrupt, EveryStageUnwindsAtEveryPoll) {
  struct Case {
    const char* name;
    Stage stage;
    int32_t n, fdim;
  };
  const Case cases[] = {
      {"Velkor", &Selection, 3000, 3},
      {"Velkor, two objectives", &Selection, 2000, 2},
      {"Velkor, no objectives", &Selection, 2000, 0},
      {"Quastel", &Filter, 3000, 3},
  };
  const int arenas = testenv::HeapArenas();
  for (const char* threads : {"1", "8"}) {
    testenv::ScopedVariable count("VELKOR_NUM_THREADS");
    count.Set(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads + " threads");
      const Population p(c.n, c.fdim, 7);
      std::vector<int32_t> expected;
      ASSERT_FALSE(StoppedAt(c.stage, p, 0, expected)) << "stopped with no yes";
      // Every one of the first polls, then every doubling, until a run passes its
      // last poll (on a team, the calling thread polls once per piece it takes, so
      // the count of polls varies from run to run).
      long stops = 0;
      for (long k = 1;; k = k < 16 ? k + 1 : 2 * k) {
        std::vector<int32_t> kept;
        const bool stopped = StoppedAt(c.stage, p, k, kept);
        EXPECT_TRUE(pF.empty() && pX.empty() && pV.empty()) << "the store was not freed";
        if (!stopped) {
          EXPECT_EQ(kept, expected) << "a different result after a yes at poll " << k;
          break;
        }
        ++stops;
      }
      EXPECT_GE(stops, 1);
      std::vector<int32_t> after;
      EXPECT_FALSE(StoppedAt(c.stage, p, 0, after));
      EXPECT_EQ(after, expected) << "the run after the interrupts";
    }
  }
  if (arenas > 0) {
    EXPECT_EQ(testenv::HeapArenas(), arenas) << "a worker was given an arena of the C heap";
  }
}

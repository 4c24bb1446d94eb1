// SPDX-License-Identifier: BSD-3-Clause
// The interrupt check of a call (core/call.h) on its own: only the calling thread
// polls and throws, the others are told and never throw, and one call's interrupt
// is its own; and each entry point's unwinding: both run under a poll that says yes
// at its k-th call, for k from the first poll to past the last, alone and on a
// team; each run stops with Stopped or finishes with the uninterrupted result, no
// worker is given an arena of the C heap, and the next run is unchanged. (That a
// stopped call leaves no storage behind, the address sanitizer's leak check of this
// program shows.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "call.h"
#include "heap_arenas.h"
#include "velkor.h"

using namespace velkor;

namespace {
std::atomic<int> polls{0};
std::atomic<bool> answer{false};
bool Poll(void*) {
  ++polls;
  return answer.load();
}
const InterruptPoll kPoll{&Poll, nullptr};

// What the call's CheckInterrupt does on a thread of its own: 0 returns false, 1
// returns true, 2 throws Stopped.
int OnAnotherThread(Call& call) {
  int outcome = 0;
  std::thread t([&] {
    try {
      outcome = call.CheckInterrupt() ? 1 : 0;
    } catch (const Stopped&) {
      outcome = 2;
    }
  });
  t.join();
  return outcome;
}
}  // namespace

TEST(Interrupt, OnlyTheCallingThreadPollsAndThrowsTheOthersAreTold) {
  {
    Call none(Settings{}, InterruptPoll{});
    answer = true;
    EXPECT_FALSE(none.CheckInterrupt()) << "without a poll";
  }
  Call call(Settings{}, kPoll);
  polls = 0;
  answer = false;
  EXPECT_FALSE(call.CheckInterrupt());
  EXPECT_EQ(polls.load(), 1);
  EXPECT_EQ(OnAnotherThread(call), 0);
  EXPECT_EQ(polls.load(), 1) << "another thread reached the host";
  answer = true;
  EXPECT_EQ(OnAnotherThread(call), 0) << "told before the calling thread saw it";
  EXPECT_EQ(polls.load(), 1);
  EXPECT_FALSE(call.InterruptSeen());
  EXPECT_THROW(call.CheckInterrupt(), Stopped);
  EXPECT_EQ(polls.load(), 2);
  EXPECT_TRUE(call.InterruptSeen());
  EXPECT_EQ(OnAnotherThread(call), 1) << "another thread threw, or was not told";
  answer = false;
  EXPECT_THROW(call.CheckInterrupt(), Stopped) << "an interrupt once seen stays";
  EXPECT_EQ(polls.load(), 2) << "asked again after the interrupt";
}

// A call made while another is interrupted, on its thread (from inside its poll)
// or on another, starts afresh, and its own interrupt leaves the other as it was.
TEST(Interrupt, EachCallHasItsOwn) {
  Call outer(Settings{}, kPoll);
  answer = true;
  EXPECT_THROW(outer.CheckInterrupt(), Stopped);
  answer = false;
  Call inner(Settings{}, kPoll);
  EXPECT_FALSE(inner.CheckInterrupt()) << "the outer call's interrupt reached the inner one";
  int elsewhere = -1;
  std::thread t([&] {
    Call other(Settings{}, kPoll);
    elsewhere = other.CheckInterrupt() ? 1 : 0;
  });
  t.join();
  EXPECT_EQ(elsewhere, 0);
  answer = true;
  EXPECT_THROW(inner.CheckInterrupt(), Stopped);
  EXPECT_THROW(outer.CheckInterrupt(), Stopped) << "the outer interrupt was lost";
  Call fresh(Settings{}, InterruptPoll{});
  EXPECT_FALSE(fresh.InterruptSeen());
}

namespace {
std::atomic<long> pollsUntilYes{0};
bool YesAtTheKthCall(void*) {
  return pollsUntilYes.fetch_sub(1) == 1;  // k = 0: never
}

// A population of n solutions on the simplex of fdim objectives (one front, so that
// the ranking settles it and the thinning has work), V 0 but for every tenth
// solution.
struct Population {
  std::vector<double> F, V;
  int32_t n, fdim;
  Population(int32_t count, int32_t dims, uint64_t seed) : n(count), fdim(dims) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t j = 0; j < n; ++j) {
      double sum = 0;
      std::vector<double> f(static_cast<std::size_t>(fdim));
      for (double& v : f) sum += (v = unit(random));
      for (double v : f) F.push_back(v / sum);
      V.push_back(j % 10 == 9 ? 1.0 : 0.0);
    }
  }
  PopulationView View() const {
    PopulationView view;
    view.F = F.data();
    view.V = V.data();
    view.FDim = fdim;
    view.n = n;
    return view;
  }
};

// An entry point on the population: the survivors' numbers.
using Stage = std::vector<int32_t> (*)(const Population&, const Settings&, InterruptPoll);

std::vector<int32_t> Selection(const Population& p, const Settings& settings, InterruptPoll poll) {
  return SelectSurvivors(p.View(), p.n / 2, settings, poll);
}

std::vector<int32_t> Filter(const Population& p, const Settings& settings, InterruptPoll poll) {
  return FilterDominated(p.View(), settings, poll);
}

// Runs the stage under a poll that says yes at its k-th call (k = 0: never); true
// when it stopped, false when it finished, with its survivors in `kept`.
bool StoppedAt(Stage stage, const Population& p, const Settings& settings, long k, std::vector<int32_t>& kept) {
  pollsUntilYes = k;
  try {
    kept = stage(p, settings, InterruptPoll{&YesAtTheKthCall, nullptr});
  } catch (const Stopped&) {
    return true;
  }
  return false;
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
  for (int32_t threads : {1, 8}) {
    // The memory setting of the run (VELKOR_MEMORY_MB=0 gives the ranking's
    // recomputing form its turn), with the thread count.
    Settings settings = SettingsFrom(std::getenv);
    settings.threads = threads;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const Population p(c.n, c.fdim, 7);
      std::vector<int32_t> expected;
      ASSERT_FALSE(StoppedAt(c.stage, p, settings, 0, expected)) << "stopped with no yes";
      // Every one of the first polls, then every doubling, until a run passes its
      // last poll (on a team, the calling thread polls once per piece it takes, so
      // the count of polls varies from run to run).
      long stops = 0;
      for (long k = 1;; k = k < 16 ? k + 1 : 2 * k) {
        std::vector<int32_t> kept;
        if (!StoppedAt(c.stage, p, settings, k, kept)) {
          EXPECT_EQ(kept, expected) << "a different result after a yes at poll " << k;
          break;
        }
        ++stops;
      }
      EXPECT_GE(stops, 1);
      std::vector<int32_t> after;
      EXPECT_FALSE(StoppedAt(c.stage, p, settings, 0, after));
      EXPECT_EQ(after, expected) << "the run after the interrupts";
    }
  }
  if (arenas > 0) {
    EXPECT_EQ(testenv::HeapArenas(), arenas) << "a worker was given an arena of the C heap";
  }
}

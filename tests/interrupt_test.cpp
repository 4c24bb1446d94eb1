// SPDX-License-Identifier: BSD-3-Clause
// The interrupt check of core/interrupt.h on its own: only the installing thread
// polls, every thread stops once the poll has said yes, and nothing stops without
// a poll or after its scope.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "interrupt.h"

using namespace velkor;

namespace {
std::atomic<int> polls{0};
std::atomic<bool> answer{false};
bool Poll() {
  ++polls;
  return answer.load();
}

// Whether CheckInterrupt throws Stopped on a thread of its own.
bool StopsOnAnotherThread() {
  bool stopped = false;
  std::thread t([&] {
    try {
      CheckInterrupt();
    } catch (const Stopped&) {
      stopped = true;
    }
  });
  t.join();
  return stopped;
}
}  // namespace

TEST(Interrupt, OnlyTheInstallingThreadPollsAndAllStopAfterAYes) {
  EXPECT_NO_THROW(CheckInterrupt());
  {
    const InterruptScope scope(&Poll);
    polls = 0;
    answer = false;
    EXPECT_NO_THROW(CheckInterrupt());
    EXPECT_EQ(polls.load(), 1);
    EXPECT_FALSE(StopsOnAnotherThread());
    EXPECT_EQ(polls.load(), 1) << "another thread reached the host";
    answer = true;
    EXPECT_FALSE(StopsOnAnotherThread());
    EXPECT_EQ(polls.load(), 1);
    EXPECT_THROW(CheckInterrupt(), Stopped);
    EXPECT_EQ(polls.load(), 2);
    EXPECT_TRUE(StopsOnAnotherThread());
    EXPECT_THROW(CheckInterrupt(), Stopped);
  }
  answer = true;
  EXPECT_NO_THROW(CheckInterrupt()) << "the scope has ended";
  EXPECT_FALSE(StopsOnAnotherThread());
  {
    // A new scope starts without the earlier interrupt.
    answer = false;
    const InterruptScope scope(&Poll);
    EXPECT_NO_THROW(CheckInterrupt());
  }
  {
    const InterruptScope none(nullptr);
    answer = true;
    EXPECT_NO_THROW(CheckInterrupt());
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
    EXPECT_NO_THROW(CheckInterrupt());
    EXPECT_EQ(polls.load(), 0) << "the outer poll was asked inside the inner scope";
  }
  EXPECT_THROW(CheckInterrupt(), Stopped) << "the outer poll is not back";
  {
    // The outer call has been interrupted; the inner one starts afresh.
    answer = false;
    const InterruptScope inner(&Poll);
    EXPECT_NO_THROW(CheckInterrupt());
    const InterruptScope none(nullptr);
    EXPECT_NO_THROW(CheckInterrupt());
  }
  EXPECT_THROW(CheckInterrupt(), Stopped) << "the outer interrupt was lost";
  EXPECT_TRUE(StopsOnAnotherThread());
}

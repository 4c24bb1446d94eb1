// SPDX-License-Identifier: BSD-3-Clause
// The interrupt check of core/interrupt.h on its own: only the installing thread
// polls, every thread stops once the poll has said yes, and nothing stops without
// a poll or after its scope.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "interrupt.h"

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

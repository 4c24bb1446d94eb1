// SPDX-License-Identifier: BSD-3-Clause
// The team primitives of core/parallel.h on their own: the thread count's parsing
// and the default's thresholds, rounds that run every piece once on teams of every
// size, a piece that throws at each point of a round, an interrupt, threads the
// system refuses, a call from inside the interrupt poll, the workers kept and
// parked between calls, and (in builds with the team checks) nesting refused.
// Calls on several threads sharing the pool are tests/concurrent_calls_test.cpp's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call.h"
#include "heap_arenas.h"
#include "parallel.h"
#include "process_usage.h"

// The sanitizers reserve vast address space (no address-space limit leaves room) and
// run threads of their own (the CPU of parked workers cannot be told apart).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#ifndef UNDER_SANITIZER
#define UNDER_SANITIZER 0
#endif

using namespace velkor;

namespace {

// A call with the thread count of a VELKOR_NUM_THREADS text (null: unset) and no
// poll, or with a poll.
Settings ThreadsText(const char* text) { return SettingsFromTexts(text, nullptr, nullptr); }
struct QuietCall : Call {
  explicit QuietCall(const char* threads = nullptr) : Call(ThreadsText(threads), InterruptPoll{}) {}
};
struct PolledCall : Call {
  explicit PolledCall(bool (*asks)(void*)) : Call(Settings{}, InterruptPoll{asks, nullptr}) {}
};

// Runs one round of `pieces` pieces on a team of up to `threads` of a call of its
// own and returns how often each piece ran; members and the team's size are
// checked on the way.
std::vector<int> RunsOfEachPiece(int32_t threads, std::size_t pieces, int32_t* size = nullptr) {
  QuietCall call;
  std::vector<std::atomic<int>> runs(pieces);
  auto body = [&](Team& team) {
    if (size != nullptr) *size = team.Size();
    auto piece = [&](int32_t member, std::size_t p) {
      EXPECT_GE(member, 0);
      EXPECT_LT(member, team.Size());
      runs[p].fetch_add(1);
    };
    team.Share(pieces, piece);
  };
  WithTeam(call, threads, body);
  std::vector<int> out;
  for (auto& r : runs) out.push_back(r.load());
  return out;
}

}  // namespace

TEST(ThreadCount, ParsesOnlyPositiveDecimalIntegers) {
  const struct {
    const char* text;
    int32_t count;
  } cases[] = {
      {nullptr, 0}, {"", 0},     {"0", 0},     {"00", 0},   {"-1", 0},     {"+4", 0},   {"abc", 0},
      {"1e3", 0},   {"4.0", 0},  {" 4", 0},    {"4 ", 0},   {"4x", 0},     {"0x10", 0}, {"1", 1},
      {"8", 8},     {"007", 7},  {"255", 255}, {"256", 256}, {"257", 256}, {"100000", 256},
      {"99999999999999999999999999", 256},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseThreadCount(c.text), c.count) << (c.text == nullptr ? "null" : c.text);
}

TEST(ThreadCount, DefaultFollowsTheWorkAndASetCountHoldsEvenForLittle) {
  {
    QuietCall unset;
    EXPECT_EQ(ThreadsFor(unset, 1.9, 1.0, 100), 1) << "less work than two members pay for";
    EXPECT_EQ(ThreadsFor(unset, 1e12, 1.0, 1), 1) << "one piece";
    EXPECT_EQ(ThreadsFor(unset, 1e12, 1.0, 0), 1) << "no piece";
    EXPECT_EQ(unset.teamsAsked, 0u) << "no team was asked for yet";
    const int32_t all = ThreadsFor(unset, 1e12, 1.0, 100000);
    EXPECT_GE(all, 1);
    EXPECT_LE(all, kMaxThreads);
    EXPECT_EQ(unset.teamsAsked, 1u);
    EXPECT_LE(ThreadsFor(unset, 1e12, 1.0, 3), 3) << "never more than the pieces";
    EXPECT_LE(ThreadsFor(unset, 5.5, 1.0, 100), 5) << "never more than the work pays for";
    QuietCall alone;
    alone.alone = true;
    EXPECT_EQ(ThreadsFor(alone, 1e12, 1.0, 100000), 1) << "a call running alone after running out of memory";
    EXPECT_EQ(ThreadsFor(unset, 1e12, 1.0, 100000), all) << "beside the call that runs alone";
  }
  for (const char* bad : {"0", "-1", "abc", "1e3", ""}) {
    QuietCall set(bad);
    EXPECT_EQ(ThreadsFor(set, 1.0, 1e6, 100), 1) << "'" << bad << "' counts as unset: too little work";
  }
  {
    QuietCall set("3");
    EXPECT_EQ(ThreadsFor(set, 1.0, 1e6, 100), 3) << "a set count holds for little work";
    EXPECT_EQ(ThreadsFor(set, 1.0, 1e6, 2), 2) << "but not beyond the pieces";
  }
  {
    QuietCall set("1");
    EXPECT_EQ(ThreadsFor(set, 1e12, 1.0, 100000), 1);
  }
  {
    QuietCall set("1000");
    EXPECT_EQ(ThreadsFor(set, 1.0, 1e6, 100000), kMaxThreads);
    Settings large;
    large.threads = 100000;
    Call direct(large, InterruptPoll{});
    EXPECT_EQ(ThreadsFor(direct, 1.0, 1e6, 100000), kMaxThreads) << "a count set directly";
  }
}

TEST(Team, EveryPieceRunsOnceOnEveryTeamSize) {
  for (int32_t threads : {1, 2, 3, 5, 8, 17, 64}) {
    for (std::size_t pieces : {0, 1, 2, 3, 7, 64, 1000}) {
      int32_t size = 0;
      const std::vector<int> runs = RunsOfEachPiece(threads, pieces, &size);
      EXPECT_GE(size, 1);
      EXPECT_LE(size, threads < 1 ? 1 : threads);
      for (std::size_t p = 0; p < pieces; ++p)
        ASSERT_EQ(runs[p], 1) << "piece " << p << " of " << pieces << ", team of up to " << threads;
    }
  }
  // Many rounds in one body, of changing sizes: each is whole before the next.
  auto body = [](Team& team) {
    std::vector<int> seen(50, 0);
    for (int round = 0; round < 2000; ++round) {
      const std::size_t pieces = 1 + static_cast<std::size_t>(round % 50);
      auto piece = [&](int32_t, std::size_t p) { seen[p] = round; };
      team.Share(pieces, piece);
      for (std::size_t p = 0; p < pieces; ++p) ASSERT_EQ(seen[p], round) << "round " << round << " piece " << p;
    }
  };
  QuietCall call;
  WithTeam(call, 6, body);
}

// A piece that throws on the calling thread (the first piece it runs from `at` on;
// workers may not throw): the calling thread may be running a piece or waiting for
// the others then. The exception comes back from Share, every begun piece has ended
// when it does, the pieces not yet begun are skipped, and the team goes on.
TEST(Team, APieceThatThrowsEndsTheRoundAndTheTeamGoesOn) {
  struct Failure : std::runtime_error {
    Failure() : std::runtime_error("piece failed") {}
  };
  for (std::size_t at : {0, 1, 50, 99}) {
    SCOPED_TRACE("at " + std::to_string(at));
    std::atomic<int> running{0}, ran{0};
    std::atomic<bool> thrown{false};
    auto body = [&](Team& team) {
      auto piece = [&](int32_t member, std::size_t p) {
        ran.fetch_add(1);
        if (p >= at && member == 0 && !thrown.exchange(true)) throw Failure();
        running.fetch_add(1);
        // Long enough that the others are still at work when one throws.
        std::this_thread::sleep_for(std::chrono::microseconds(p % 7 == 0 ? 300 : 20));
        running.fetch_sub(1);
      };
      bool caught = false;
      try {
        team.Share(100, piece);
      } catch (const Failure&) {
        caught = true;
      }
      EXPECT_EQ(caught, thrown.load());
      EXPECT_EQ(running.load(), 0) << "a piece was still running after Share returned";
      if (at == 0) {
        EXPECT_TRUE(caught) << "the calling thread ran no piece";
        EXPECT_LT(ran.load(), 50) << "the pieces after the failure ran";
      }
      std::vector<int> runs(40, 0);
      auto count = [&](int32_t, std::size_t p) { ++runs[p]; };
      team.Share(runs.size(), count);
      for (int r : runs) {
        EXPECT_EQ(r, 1) << "the round after the failure";
      }
    };
    QuietCall call;
    WithTeam(call, 4, body);
  }
  // A body that throws between rounds leaves the workers for the next team.
  auto failing = [](Team& team) {
    auto none = [](int32_t, std::size_t) {};
    team.Share(8, none);
    throw std::runtime_error("between rounds");
  };
  QuietCall call;
  EXPECT_THROW(WithTeam(call, 4, failing), std::runtime_error);
  int32_t size = 0;
  RunsOfEachPiece(4, 16, &size);
  EXPECT_EQ(size, 4) << "the workers came back";
}

namespace {
std::atomic<int> pollsLeft{0};
bool PollSaysYesAfterAFew(void*) { return pollsLeft.fetch_sub(1) <= 0; }
}  // namespace

TEST(Team, AnInterruptStopsTheRoundOnEveryMember) {
  for (int32_t threads : {1, 4}) {
    std::atomic<int> ran{0};
    pollsLeft = 10;
    bool stopped = false;
    {
      PolledCall call(&PollSaysYesAfterAFew);
      auto body = [&](Team& team) {
        auto piece = [&](int32_t, std::size_t) {
          ran.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        };
        team.Share(100000, piece);
      };
      try {
        WithTeam(call, threads, body);
      } catch (const Stopped&) {
        stopped = true;
      }
    }
    EXPECT_TRUE(stopped) << threads << " threads";
    EXPECT_LT(ran.load(), 1000) << "the round went on after the interrupt";
    EXPECT_EQ(RunsOfEachPiece(threads, 10), std::vector<int>(10, 1)) << "the next team after the interrupt";
  }
}

// A call made from inside the interrupt poll while the workers are at a round of
// the call around it gets a team of one, and both finish.
namespace {
int32_t nestedSize = 0;
bool nestedRan = false;
bool PollMakesANestedCall(void*) {
  if (!nestedRan) {
    nestedRan = true;
    const std::vector<int> runs = RunsOfEachPiece(8, 20, &nestedSize);
    for (int r : runs) EXPECT_EQ(r, 1);
  }
  return false;
}
}  // namespace

TEST(Team, ACallFromInsideThePollRunsAlone) {
  nestedRan = false;
  std::vector<std::atomic<int>> runs(100);
  {
    PolledCall call(&PollMakesANestedCall);
    // Pieces long enough that the calling thread takes some of them (and polls
    // before each) while the workers are at others.
    auto body = [&](Team& team) {
      auto piece = [&](int32_t, std::size_t p) {
        runs[p].fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      };
      team.Share(runs.size(), piece);
    };
    WithTeam(call, 4, body);
  }
  EXPECT_TRUE(nestedRan);
  EXPECT_EQ(nestedSize, 1);
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(Team, WorkersAreKeptParkedAndEndedOnRequest) {
  ShutdownThreads();
  EXPECT_EQ(KeptThreads(), 0);
  int32_t size = 0;
  RunsOfEachPiece(5, 50, &size);
  ASSERT_EQ(size, 5) << "the system refused threads";
  EXPECT_EQ(KeptThreads(), 4);
  RunsOfEachPiece(3, 50, &size);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(KeptThreads(), 4) << "a smaller team keeps the workers";
  // Parked: after the spin, no measurable CPU over one second.
  if (!UNDER_SANITIZER) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = testenv::ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = testenv::ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.01) << "parked workers used " << used << " s of CPU in one second";
  }
  ShutdownThreads();
  EXPECT_EQ(KeptThreads(), 0);
  RunsOfEachPiece(3, 50, &size);
  EXPECT_EQ(size, 3) << "started again after the shutdown";
}

// Threads the system refuses (their stacks do not fit under a low address-space
// limit): the team is smaller, down to the calling thread alone, and every round
// still runs every piece once. In a child process, which also checks that a pool
// made before a fork is left to the parent.
TEST(Team, RefusedThreadsGiveASmallerTeam) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizer reserves the address space";
  RunsOfEachPiece(4, 8);  // the parent's workers exist before the fork
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE)) + (std::size_t{1} << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(10);
    // An emulator may accept the limit without enforcing it (qemu-user does).
    if (void* beyond = std::malloc(std::size_t{8} << 20)) {
      std::free(beyond);
      _exit(13);
    }
    int32_t size = 0;
    const std::vector<int> runs = RunsOfEachPiece(64, 300, &size);
    if (runs != std::vector<int>(300, 1)) _exit(11);
    if (size >= 64) _exit(12);  // the limit refused nothing
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
  if (WEXITSTATUS(status) == 13) GTEST_SKIP() << "the address-space limit is accepted but not enforced";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: a piece did not run once, 12: nothing was refused";
}

TEST(Team, ScratchForStopsAtTheFirstMemberWithoutStorage) {
  std::vector<std::vector<char>> scratch;
  const int32_t made = ScratchFor(scratch, 6, [](std::vector<char>& s, int32_t member) {
    if (member == 4) throw std::bad_alloc();
    s.resize(16);
  });
  EXPECT_EQ(made, 4);
  EXPECT_EQ(scratch.size(), 4u);
  EXPECT_THROW(ScratchFor(scratch, 6, [](std::vector<char>&, int32_t) { throw std::bad_alloc(); }),
               std::bad_alloc);
}

TEST(Team, RunAloneIfOutOfMemoryRetriesOnceWithoutWorkers) {
  RunsOfEachPiece(4, 8);
  ASSERT_GT(KeptThreads(), 0);
  int attempts = 0;
  int32_t second = 0;
  QuietCall call;
  auto work = [&] {
    ++attempts;
    if (attempts == 1) throw std::bad_alloc();
    second = ThreadsFor(call, 1e12, 1.0, 1000);
  };
  RunAloneIfOutOfMemory(call, work);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(second, 1) << "the retry runs alone";
  EXPECT_EQ(KeptThreads(), 0) << "the workers were ended before the retry";
  // Without workers kept or a team asked for, a failure passes on at once.
  attempts = 0;
  auto failing = [&] {
    ++attempts;
    throw std::bad_alloc();
  };
  QuietCall plain;
  EXPECT_THROW(RunAloneIfOutOfMemory(plain, failing), std::bad_alloc);
  EXPECT_EQ(attempts, 1);
  // A team asked for by the call counts, workers kept or not.
  attempts = 0;
  QuietCall asked("4");
  auto askingFirst = [&] {
    if (++attempts == 1) {
      ThreadsFor(asked, 1.0, 1.0, 100);
      ShutdownThreads();
      throw std::bad_alloc();
    }
  };
  RunAloneIfOutOfMemory(asked, askingFirst);
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(asked.alone);
}

TEST(TeamChecks, APieceThatStartsATeamIsRefused) {
  if (!TeamChecksCompiled()) GTEST_SKIP() << "built without the team checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested = [] {
    QuietCall call;
    auto body = [&call](Team& team) {
      auto piece = [&call](int32_t, std::size_t) {
        auto inner = [](Team&) {};
        WithTeam(call, 2, inner);
      };
      team.Share(4, piece);
    };
    WithTeam(call, 3, body);
  };
  EXPECT_DEATH(nested(), "started a team of its own");
  auto nestedRound = [] {
    auto body = [](Team& team) {
      auto piece = [&team](int32_t, std::size_t) {
        auto none = [](int32_t, std::size_t) {};
        team.Share(2, none);
      };
      team.Share(4, piece);
    };
    QuietCall call;
    WithTeam(call, 1, body);
  };
  EXPECT_DEATH(nestedRound(), "started a round of its own");
}

// What a worker may not do (core/parallel.h): allocate. Counted here by the test's
// own operator new, on every thread but the one that runs the tests.
#if !UNDER_SANITIZER
namespace {
std::atomic<bool> countingWorkers{false};
std::atomic<long> workerAllocations{0};
std::thread::id testThread = std::this_thread::get_id();
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  if (countingWorkers.load(std::memory_order_relaxed) && std::this_thread::get_id() != testThread)
    workerAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {
// Counts the operator new calls of threads other than the test's while it lives.
struct WorkerAllocations {
  WorkerAllocations() {
#if !UNDER_SANITIZER
    workerAllocations = 0;
    countingWorkers = true;
#endif
  }
  ~WorkerAllocations() {
#if !UNDER_SANITIZER
    countingWorkers = false;
#endif
  }
  long Count() const {
#if !UNDER_SANITIZER
    return workerAllocations.load();
#else
    return 0;
#endif
  }
};

std::atomic<long> pollsUntilYes{0};
bool PollSaysYesAtItsKthCall(void*) { return pollsUntilYes.fetch_sub(1) <= 1; }
}  // namespace

// Interrupts of 64-member teams, at every point of a round: the workers stop their
// pieces (a piece that asks CheckInterrupt ends early), only the calling thread
// throws, nothing is allocated on a worker, and the C heap gets no arena for one
// (each would keep 64 MB of address space for good).
TEST(Team, AnInterruptedTeamAllocatesNothingOnItsWorkers) {
  {
    const WorkerAllocations control;
    static std::atomic<int*> kept{nullptr};
    std::thread([] { kept = new int(1); }).join();
    delete kept.load();
    if (!UNDER_SANITIZER) {
      ASSERT_EQ(control.Count(), 1) << "the allocation counter counts nothing";
    }
  }
  RunsOfEachPiece(64, 64);  // the workers exist, as they are kept between calls
  const int arenas = testenv::HeapArenas();
  const WorkerAllocations allocations;
  for (long k = 1; k <= 40; ++k) {
    pollsUntilYes = k;
    std::atomic<int> endedEarly{0};
    bool stopped = false;
    {
      PolledCall call(&PollSaysYesAtItsKthCall);
      auto body = [&](Team& team) {
        auto piece = [&](int32_t, std::size_t) {
          for (int spin = 0; spin < 200; ++spin) {
            if (call.CheckInterrupt()) {
              endedEarly.fetch_add(1);
              return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(5));
          }
        };
        for (int round = 0; round < 4; ++round) team.Share(k % 2 == 0 ? 64 : 1000, piece);
      };
      try {
        WithTeam(call, 64, body);
      } catch (const Stopped&) {
        stopped = true;
      }
    }
    EXPECT_TRUE(stopped) << "poll " << k;
  }
  EXPECT_EQ(allocations.Count(), 0) << "workers allocated";
  if (arenas > 0) {
    EXPECT_EQ(testenv::HeapArenas(), arenas) << "a worker was given an arena of the C heap";
  }
  EXPECT_EQ(RunsOfEachPiece(64, 100), std::vector<int>(100, 1)) << "the next team after the interrupts";
}

// A fault in a piece on a worker reaches the process's handler (the host's crash
// report, a sanitizer's), not an end with the signal blocked. In a child process.
namespace {
void FaultSeen(int) { _exit(42); }
}  // namespace

TEST(Team, AFaultOnAWorkerReachesTheProcesssHandler) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct sigaction action {};
    action.sa_handler = &FaultSeen;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    std::atomic<bool> raised{false};
    auto body = [&](Team& team) {
      if (team.Size() < 2) _exit(10);
      auto piece = [&](int32_t member, std::size_t) {
        if (member > 0 && !raised.exchange(true)) raise(SIGSEGV);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      };
      team.Share(200, piece);
    };
    QuietCall call;
    WithTeam(call, 4, body);
    _exit(raised.load() ? 11 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42) << "10: no team, 11: the signal stayed blocked, 12: no worker ran a piece";
}

TEST(TeamChecks, AShareFromAnotherThreadOrAThrowOnAWorkerIsRefused) {
  if (!TeamChecksCompiled()) GTEST_SKIP() << "built without the team checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto elsewhere = [] {
    auto body = [](Team& team) {
      std::thread([&team] {
        auto none = [](int32_t, std::size_t) {};
        team.Share(8, none);
      }).join();
    };
    QuietCall call;
    WithTeam(call, 4, body);
  };
  EXPECT_DEATH(elsewhere(), "Share was called from another thread");
  auto throwing = [] {
    auto body = [](Team& team) {
      auto piece = [](int32_t member, std::size_t) {
        if (member > 0) throw std::runtime_error("on a worker");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      };
      team.Share(200, piece);
    };
    QuietCall call;
    WithTeam(call, 4, body);
  };
  EXPECT_DEATH(throwing(), "a piece threw on a worker");
}

// SPDX-License-Identifier: BSD-3-Clause
// The worker threads a module keeps between calls, seen from the host (Linux: the
// process's threads are counted in /proc/self/task): parked without CPU between
// calls, grown at the next call when the environment asks for more, ended by the
// function the module registers with mexAtExit before the host unloads it, and, for
// a host that never runs that function, by the unloading itself; the results stay
// those of a freshly loaded module.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "environment.h"
#include "process_usage.h"
#include "robustness/child_process.h"
#include "robustness/module_calls.h"

using namespace robustness;

namespace {
// Threads of this process.
int ProcessThreads() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int count = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++count;
  closedir(d);
  return count;
}

// The threads of this process once those ending have gone: a joined thread can
// still be listed for a moment while the system finishes its exit (and longer under
// an emulator), so the count is given up to two seconds to come down to `expected`.
int ThreadsSettledAt(int expected) {
  int now = ProcessThreads();
  for (int wait = 0; now > expected && wait < 200; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ProcessThreads();
  }
  return now;
}

// Puts VELKOR_NUM_THREADS back as it was when a test ends.
class KeptThreads : public ::testing::Test {
 protected:
  testenv::ScopedVariable threads_{"VELKOR_NUM_THREADS"};
};

// A population on which each module puts a team of up to six to work when a count
// is set: 4000 solutions on a line across the two objectives (one front), in an
// order of their own, all feasible, which Velkor ranks and thins and Quastel keeps.
Population Work() {
  Population p;
  p.fdim = 2, p.xdim = 1, p.n = 4000;
  for (std::size_t i = 0; i < p.n; ++i) {
    const double a = static_cast<double>((i * 2654435761u) % p.n) / static_cast<double>(p.n);
    p.F.push_back(a);
    p.F.push_back(1.0 - a);
    p.X.push_back(static_cast<double>(i));
    p.V.push_back(0.0);
  }
  return p;
}
}  // namespace

TEST_F(KeptThreads, ParkedBetweenCallsAndGrownWhenAsked) {
  const int alone = ProcessThreads();
  ASSERT_GT(alone, 0);
  const Population p = Work();
  for (Which w : {Which::Velkor, Which::Quastel}) {
    SCOPED_TRACE(NameOf(w));
    testenv::Set("VELKOR_NUM_THREADS", "1");
    Outcome reference;
    {
      Module fresh(PathOf(w));
      reference = CallOn(w, fresh, p, 200);
    }
    Module m(PathOf(w));
    EXPECT_EQ(Difference(reference, CallOn(w, m, p, 200)), "");
    EXPECT_EQ(ProcessThreads(), alone) << "one thread starts none";
    testenv::Set("VELKOR_NUM_THREADS", "3");
    EXPECT_EQ(Difference(reference, CallOn(w, m, p, 200)), "");
    EXPECT_EQ(ProcessThreads(), alone + 2) << "a team of three keeps two workers";
    EXPECT_EQ(Difference(reference, CallOn(w, m, p, 200)), "");
    EXPECT_EQ(ProcessThreads(), alone + 2) << "the next call reuses them";
    testenv::Set("VELKOR_NUM_THREADS", "6");
    EXPECT_EQ(Difference(reference, CallOn(w, m, p, 200)), "");
    EXPECT_EQ(ProcessThreads(), alone + 5) << "a larger count takes effect at the next call";
    // After the spin, the parked workers use no measurable CPU over one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = testenv::ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = testenv::ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.01) << "five parked workers used " << used << " s of CPU in one second";
    testenv::Set("VELKOR_NUM_THREADS", "2");
    EXPECT_EQ(Difference(reference, CallOn(w, m, p, 200)), "") << "a smaller team of the kept workers";
  }
  EXPECT_EQ(ThreadsSettledAt(alone), alone) << "the unloading ended the workers";
}

// Load, call with a team, unload, many times: with the exit function, as MATLAB and
// Octave run it, and without (a host that never does). Each cycle ends with the
// module unloaded and no worker left; nothing hangs.
TEST_F(KeptThreads, EndedAtEveryUnloadWithOrWithoutTheExitFunction) {
  const int alone = ProcessThreads();
  const Population p = Work();
  testenv::Set("VELKOR_NUM_THREADS", "4");
  for (bool exitFunction : {true, false}) {
    for (Which w : {Which::Velkor, Which::Quastel}) {
      SCOPED_TRACE(std::string(NameOf(w)) + (exitFunction ? ", exit function" : ", no exit function"));
      Outcome first;
      for (int cycle = 0; cycle < (Light() ? 5 : 40); ++cycle) {
        {
          Module m(PathOf(w));
          if (!exitFunction) m.SkipExitFunction();
          const Outcome o = CallOn(w, m, p, 150);
          ASSERT_FALSE(o.failed) << o.error;
          if (cycle == 0) first = o;
          EXPECT_EQ(Difference(first, o), "") << "cycle " << cycle;
          EXPECT_TRUE(m.HasExitFunction()) << "the module registered no exit function";
          EXPECT_EQ(ProcessThreads(), alone + 3) << "cycle " << cycle;
        }
        ASSERT_FALSE(IsLoaded(PathOf(w))) << "cycle " << cycle;
        ASSERT_EQ(ThreadsSettledAt(alone), alone) << "workers left after unloading, cycle " << cycle;
      }
    }
  }
}

namespace {
// n solutions on the simplex of three objectives (one front), in the order a seeded
// generator gives, all feasible.
Population Simplex(std::size_t n, unsigned seed) {
  Population p;
  p.fdim = 3, p.xdim = 1, p.n = n;
  unsigned long state = seed;
  auto unit = [&] {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double a = unit(), b = unit(), c = unit(), sum = a + b + c;
    p.F.push_back(a / sum);
    p.F.push_back(b / sum);
    p.F.push_back(c / sum);
    p.X.push_back(static_cast<double>(i));
    p.V.push_back(0.0);
  }
  return p;
}

// Address space of this process now, in bytes (what RLIMIT_AS limits).
long AddressSpace() {
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%ld", &pages) != 1) pages = -1;
  std::fclose(f);
  return pages * sysconf(_SC_PAGESIZE);
}

// Resident memory of this process now, in bytes.
long Resident() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

// Runs child() in a process of its own; its exit code (-1: ended by a signal).
template <class Child>
int InChild(Child child) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
}  // namespace

// A call that a fresh process completes on one thread under an address-space limit
// completes under the same limit after any history: threaded calls of its own
// module and another module's workers kept, on 64 threads and on one. The limit is
// found by bisection in fresh children, to 256 KiB; each history then runs in a
// child of its own, up to the moment the limit is set, and is given the bisection's
// step once more and the arrays that the modules keep between calls (rankV, existV:
// 4 bytes a solution), no more.
TEST_F(KeptThreads, ACallThatFitsAFreshProcessFitsAfterThreadsAndAnotherModulesWorkers) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  constexpr long kSlack = 512L << 10;
  const Population warm = Simplex(Light() ? 2000 : 6000, 1), large = Simplex(Light() ? 4000 : 12000, 2);
  Module velkor(PathOf(Which::Velkor)), quastel(PathOf(Which::Quastel));
  enum { kFits = 0, kFailed = 1, kNoLimit = 2, kHistoryFailed = 3 };
  auto underLimit = [&](long limit, const char* threads, bool history) {
    return InChild([&] {
      testenv::Set("VELKOR_NUM_THREADS", threads);
      if (history) {
        if (CallOn(Which::Quastel, quastel, large, 0).failed) return kHistoryFailed;
        if (CallOn(Which::Velkor, velkor, warm, static_cast<double>(warm.n / 2)).failed) return kHistoryFailed;
      }
      rlimit lim{};
      getrlimit(RLIMIT_AS, &lim);
      lim.rlim_cur = static_cast<rlim_t>(limit);
      if (setrlimit(RLIMIT_AS, &lim) != 0) return kNoLimit;
      return CallOn(Which::Velkor, velkor, large, static_cast<double>(large.n / 2)).failed ? kFailed : kFits;
    });
  };
  const long base = AddressSpace();
  long fails = base, fits = base + (256L << 20);
  ASSERT_EQ(underLimit(fits, "1", false), kFits) << "a fresh process needs more than 256 MB";
  if (underLimit(base + (1L << 20), "1", false) == kFits) GTEST_SKIP() << "the address-space limit is not enforced";
  while (fits - fails > (256L << 10)) {
    const long mid = fails + (fits - fails) / 2;
    (underLimit(mid, "1", false) == kFits ? fits : fails) = mid;
  }
  for (const char* threads : {"64", "1"}) {
    EXPECT_EQ(underLimit(fits + kSlack, threads, true), kFits)
        << threads << " threads: the call fails after the history under the limit a fresh process meets ("
        << (fits - base) / 1024 << " kB above the start, and " << kSlack / 1024 << " kB more)";
  }
}

// The resident memory between calls after a first large call on a team: within a
// few MB of what one thread leaves, at most 4 MB more (255 parked workers hold a few
// kB of stack each; freed scratch must not be trapped beneath what the team keeps).
// In children of their own, each with a freshly loaded module; the amounts are
// printed.
TEST_F(KeptThreads, ResidentMemoryBetweenCallsDoesNotGrowWithTheTeam) {
#ifdef ROBUSTNESS_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  const Population large = Simplex(Light() ? 10000 : 50000, 3);
  auto extraAfterACall = [&](const char* threads) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1L;
    const int code = InChild([&] {
      testenv::Set("VELKOR_NUM_THREADS", threads);
      Module m(PathOf(Which::Velkor));
      const long before = Resident();
      if (CallOn(Which::Velkor, m, large, static_cast<double>(large.n / 2)).failed) return 1;
      const long extra = Resident() - before;
      return write(pipeEnds[1], &extra, sizeof extra) == static_cast<ssize_t>(sizeof extra) ? 0 : 1;
    });
    long extra = -1;
    close(pipeEnds[1]);
    if (code != 0 || read(pipeEnds[0], &extra, sizeof extra) != static_cast<ssize_t>(sizeof extra)) extra = -1;
    close(pipeEnds[0]);
    return extra;
  };
  const long alone = extraAfterACall("1");
  ASSERT_GE(alone, 0) << "the call failed";
  std::printf("extra resident memory after a call at n = %zu: 1 thread %.1f MB", large.n, alone / 1048576.0);
  for (const char* threads : {"64", "256"}) {
    const long team = extraAfterACall(threads);
    std::printf(", %s threads %.1f MB", threads, team / 1048576.0);
    EXPECT_LE(team, alone + (4L << 20)) << threads << " threads";
  }
  std::printf("\n");
}

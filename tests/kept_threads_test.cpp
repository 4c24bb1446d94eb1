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

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "environment.h"
#include "process_usage.h"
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

// SPDX-License-Identifier: BSD-3-Clause
// Memory exhaustion inside a call of either module file: the address space limited
// in a child process (POSIX systems that enforce the limit), and each allocation of
// a call made to fail in turn (everywhere); the call
// must raise the module's out-of-memory error (no C++ exception may leave
// mexFunction), leave nothing behind and not harm later calls.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "robustness/module_calls.h"
#else
#include "robustness/child_process.h"
#endif

using namespace robustness;

namespace {
#if !defined(_WIN32)
// ---------------------------------------------------------------------------------
// Out of memory with the address space limited, in a child process.
// ---------------------------------------------------------------------------------
long AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// In a child: loads the module, records a normal call's result, then makes one call
// on `big` with the address space limited to what is in use plus `headroom`, and
// checks that it raises the out-of-memory error, leaves nothing behind, and that the
// module then still gives the recorded result.
int OutOfMemoryChild(Which w, const Population& big, double N, long headroom) {
  // The failed call may have grown the module's persistent array (one block of at
  // most one 32-bit entry per solution) before running out; anything beyond that
  // would be storage left behind.
  const long long persistentAllowance = 4LL * static_cast<long long>(big.n);
  try {
    Watched m(w);
    const Population small = SmallPopulation();
    const Outcome before = CallOn(w, m.module, small, 4);
    if (before.failed) return kChildSetupFailed;
    std::vector<ArrayPtr> in;
    in.push_back(testhost::Matrix(big.fdim, big.n, big.F));
    in.push_back(testhost::Matrix(big.xdim, big.n, big.X));
    in.push_back(testhost::Matrix(1, big.V.size(), big.V));
    if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
    const long arrays = testhost::LiveArrays();
    const long blocks = probe::liveBlocks;
    const long long bytes = probe::liveBytes;
    testhost::CallLog().clear();
    testhost::CallLog().reserve(64);

    rlimit saved{};
    if (getrlimit(RLIMIT_AS, &saved) != 0) return kChildNoLimit;
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + headroom);
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) return kChildNoLimit;
    if (setrlimit(RLIMIT_AS, &lowered) != 0) return kChildNoLimit;
    // An emulator may accept the limit without enforcing it (qemu-user does): then
    // a block of four times the headroom is still granted.
    if (void* beyond = std::malloc(static_cast<std::size_t>(headroom) * 4)) {
      std::free(beyond);
      setrlimit(RLIMIT_AS, &saved);
      return kChildLimitIgnored;
    }
    Invocation v = Invoke(m.module, 3, in);
    setrlimit(RLIMIT_AS, &saved);

    if (v.kind == Invocation::Returned) return kChildReturned;
    if (v.kind != Invocation::OutOfMemory) return kChildOtherError;
    if (v.what.find(std::to_string(big.n) + " solutions need about ") == std::string::npos)
      return kChildOtherError;
    if (testhost::LiveArrays() != arrays) return kChildArraysLeft;
    if (m.watched && (probe::liveBlocks > blocks + 1 || probe::liveBytes > bytes + persistentAllowance))
      return kChildBlocksLeft;
    in.clear();
    const Outcome after = CallOn(w, m.module, small, 4);
    if (!Difference(before, after).empty()) return kChildLaterCallDiffers;
    return kChildOk;
  } catch (...) {
    return kChildSetupFailed;
  }
}

void RunOutOfMemoryChild(Which w, const Population& big, double N, long headroom) {
  int code = -1;
  RunInChildProcess([&] { return OutOfMemoryChild(w, big, N, headroom); }, &code);
  if (code == -1) return;
  if (code == kChildLimitIgnored) GTEST_SKIP() << DescribeChild(kChildLimitIgnored);
  EXPECT_EQ(code, kChildOk) << DescribeChild(code);
}

Population Uniform(std::size_t n, std::size_t fdim, std::size_t xdim) {
  Population p;
  p.n = n, p.fdim = fdim, p.xdim = xdim;
  p.F.resize(n * fdim);
  // Mutually non-dominated on the first two objectives, so that every solution is
  // in one front.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t t = 0; t < fdim; ++t)
      p.F[i * fdim + t] = t == 0 ? static_cast<double>(i) : (t == 1 ? static_cast<double>(n - i) : 1.0);
  p.X.assign(n * xdim, 0.5);
  p.V.assign(n, 0.0);
  return p;
}

#endif  // !_WIN32

// ---------------------------------------------------------------------------------
// Allocation failure at each allocation of a call in turn.
// ---------------------------------------------------------------------------------
// Returns the number of allocations made to fail.
long FailEachAllocation(Which w, const Population& p, double N) {
  Watched m(w);
  if (!m.watched) {
    ADD_FAILURE() << "module code segment not found";
    return 0;
  }
  // The first call sizes the module's persistent storage for this population.
  const Outcome reference = CallOn(w, m.module, p, N);
  if (reference.failed) {
    ADD_FAILURE() << reference.error;
    return 0;
  }

  std::vector<ArrayPtr> in;
  in.push_back(testhost::Matrix(p.fdim, p.n, p.F));
  in.push_back(testhost::Matrix(p.xdim, p.n, p.X));
  in.push_back(testhost::Matrix(1, p.V.size(), p.V));
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));

  long failures = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of the call fails");
    const long arrays = testhost::LiveArrays();
    const long blocks = probe::liveBlocks;
    const long long bytes = probe::liveBytes;
    probe::moduleNews = 0;
    probe::failAt = k;
    Invocation v = Invoke(m.module, 3, in);
    probe::failAt = -1;
    if (probe::moduleNews <= k) {
      // The call made fewer allocations than k: it ran to the end.
      EXPECT_EQ(v.kind, Invocation::Returned) << v.what;
      break;
    }
    ++failures;
    if (v.kind != Invocation::OutOfMemory) {
      ADD_FAILURE() << "ended with: " << v.what;
      break;
    }
    EXPECT_EQ(testhost::LiveArrays(), arrays) << "host arrays left behind";
    EXPECT_EQ(probe::liveBlocks, blocks) << "module heap blocks left behind";
    EXPECT_EQ(probe::liveBytes, bytes);
    const Outcome again = CallOn(w, m.module, p, N);
    const std::string diff = Difference(reference, again);
    if (!diff.empty()) {
      ADD_FAILURE() << "the next call after the failure: " << diff;
      break;
    }
  }
  return failures;
}

}  // namespace


#if !defined(_WIN32)
// The store of a large population does not fit in the address space left.
TEST(OutOfMemory, AddressSpaceLimitVelkorStore) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Velkor, Uniform(100000, 64, 64), 10, 32L << 20);
}

TEST(OutOfMemory, AddressSpaceLimitQuastelStore) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Quastel, Uniform(100000, 64, 64), 0, 32L << 20);
}

// The store fits, the ranking's storage over 40000 feasible solutions of 200
// objectives does not: its dominance bits (200 MB) give way to recomputed rows, but
// those need the objective table (two copies of 64 MB).
TEST(OutOfMemory, AddressSpaceLimitVelkorRanking) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Velkor, Uniform(40000, 200, 1), 10, 48L << 20);
}

#endif  // !_WIN32

TEST(OutOfMemory, EachAllocationOfAVelkorCallFails) {
  const std::size_t n = Light() ? 24 : 60;
  const Population p = LayeredPopulation(n);
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  for (double N : {0.0, 1.0, static_cast<double>(n / 3), static_cast<double>(n / 2), static_cast<double>(n)}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const long failures = FailEachAllocation(Which::Velkor, p, N);
    EXPECT_GT(failures, 0);
    RecordProperty("allocations_failed_N" + std::to_string(static_cast<int>(N)), static_cast<int>(failures));
  }
}

TEST(OutOfMemory, EachAllocationOfAQuastelCallFails) {
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  EXPECT_GT(FailEachAllocation(Which::Quastel, LayeredPopulation(Light() ? 24 : 60), 0), 0);
  // An empty population needs no storage, so no allocation is there to fail.
  Population empty;
  empty.fdim = 2, empty.xdim = 1;
  EXPECT_EQ(FailEachAllocation(Which::Quastel, empty, 0), 0);
}


// ---------------------------------------------------------------------------------
// The host cannot make an output.
// ---------------------------------------------------------------------------------
// The outputs are the host's arrays: when it cannot make one, it raises its own
// error. Each of the three creations fails in turn. Velkor knows its outputs' sizes
// before the work and makes them first, so it fails before it allocates anything;
// Quastel makes them after the pass, once its store is released. Either way nothing
// is left behind and the next call is right. The survivors' positions of a large
// Quastel call (more than the 512 that wait on the stack) wait in host memory
// (mxMalloc), which the host frees when an output cannot be made (its error runs
// no destructor of the call) and the call frees itself when it succeeds.
TEST(OutOfMemory, TheHostCannotMakeAnOutput) {
  const Population small = LayeredPopulation(Light() ? 24 : 60), large = LayeredPopulation(600);
  const struct {
    Which which;
    const Population& p;
    long blocksLeft;  // mxMalloc blocks the failed call leaves to the host
  } cases[] = {{Which::Velkor, small, 0}, {Which::Quastel, small, 0}, {Which::Quastel, large, 1}};
  for (const auto& c : cases) {
    const Which w = c.which;
    const Population& p = c.p;
    Watched m(w);
    const Outcome reference = CallOn(w, m.module, p, 10);  // also sizes the persistent storage
    ASSERT_FALSE(reference.failed) << reference.error;
    const auto inputs = [&] {
      std::vector<ArrayPtr> in = Inputs(testhost::Matrix(p.fdim, p.n, p.F), testhost::Matrix(p.xdim, p.n, p.X),
                                        testhost::Matrix(1, p.V.size(), p.V));
      if (w == Which::Velkor) in.push_back(testhost::Scalar(10));
      return in;
    };
    for (long k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(NameOf(w)) + ", n = " + std::to_string(p.n) + ": output " + std::to_string(k) +
                   " cannot be made");
      std::vector<ArrayPtr> in = inputs();
      const long arrays = testhost::LiveArrays();
      const long blocks = probe::liveBlocks;
      probe::moduleNews = 0;
      testhost::FailArrayCreation(k);
      Invocation v = Invoke(m.module, 3, in);
      testhost::FailArrayCreation(-1);
      ASSERT_EQ(v.kind, Invocation::Raised) << v.what;
      EXPECT_EQ(v.result.identifier, testhost::kHostOutOfMemory);
      EXPECT_EQ(v.result.blocksLeft, c.blocksLeft);
      EXPECT_EQ(testhost::LiveBlocks(), 0);
      v.result.outputs.clear();  // the host releases what the call had made
      EXPECT_EQ(testhost::LiveArrays(), arrays);
      if (m.watched) {
        EXPECT_EQ(probe::liveBlocks, blocks) << "module storage left behind";
        if (w == Which::Velkor) {
          EXPECT_EQ(probe::moduleNews, 0) << "Velkor started the work";
        }
      }
      EXPECT_EQ(Difference(reference, CallOn(w, m.module, p, 10)), "");
    }
    std::vector<ArrayPtr> in = inputs();
    const Invocation ok = Invoke(m.module, 3, in);
    ASSERT_EQ(ok.kind, Invocation::Returned) << ok.what;
    EXPECT_EQ(ok.result.blocksLeft, 0) << "a call that succeeds frees its own host memory";
  }
}

// SPDX-License-Identifier: BSD-3-Clause
// Working storage of both module files on extreme shapes (F rows x columns: many
// objectives with few solutions, many solutions with one objective, and a square
// case): the peak of the module's heap during a call, seen by the heap probe, stays
// within a small multiple of the input's own size plus the ranking's bit matrix
// (n^2/8 bytes for the n solutions ranked). And the two calls that used to need
// gigabytes for a few megabytes of input run under an address-space limit of
// 256 MB and return the model's result. The out-of-memory figure follows the
// ranking's form; threads never decide whether a call fits; and 200,000 solutions,
// whose bits would take 5 GB, rank under a limit of 64 MB by recomputing them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "environment.h"
#include "generators.h"
#include "models/filter_model.h"
#include "models/select_model.h"
#include "robustness/child_process.h"

using namespace robustness;

namespace {
// An extreme shape: fdim x n objectives uniform in [0, 1), one decision value per
// solution, feasible every `feasibleEvery`-th solution (the others V = 1).
struct Shape {
  std::size_t fdim, n;
  std::size_t feasibleEvery;
  double N;  // survivors asked of Velkor
};

Population Make(const Shape& s, std::uint64_t seed) {
  Stream r{seed};
  Population p;
  p.fdim = s.fdim, p.xdim = 1, p.n = s.n;
  p.F.resize(s.fdim * s.n);
  for (double& f : p.F) f = r.Unit();
  p.X.resize(s.n);
  for (std::size_t i = 0; i < s.n; ++i) p.X[i] = static_cast<double>(i);
  p.V.assign(s.n, 1.0);
  for (std::size_t i = 0; i < s.n; i += s.feasibleEvery) p.V[i] = 0.0;
  return p;
}

double InputBytes(const Population& p) {
  return 8.0 * static_cast<double>(p.F.size() + p.X.size() + p.V.size());
}

// The inputs of one call: F, X, V, and N for Velkor.
std::vector<ArrayPtr> Inputs(Which w, const Population& p, double N) {
  std::vector<ArrayPtr> in;
  in.push_back(testhost::Matrix(p.fdim, p.n, p.F));
  in.push_back(testhost::Matrix(p.xdim, p.n, p.X));
  in.push_back(testhost::Matrix(1, p.V.size(), p.V));
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
  return in;
}

// Peak growth of the module's heap during one call, or -1 when the call failed.
long long PeakOfCall(Which w, const Module& m, const Population& p, double N, Outcome* out) {
  std::vector<ArrayPtr> in = Inputs(w, p, N);
  const long long base = probe::liveBytes;
  probe::ResetPeak();
  Invocation v = Invoke(m, 3, in);
  const long long peak = probe::peakBytes - base;
  if (v.kind != Invocation::Returned) {
    ADD_FAILURE() << NameOf(w) << ": " << v.what;
    return -1;
  }
  if (out != nullptr) *out = testio::ReadOutcome(v.result);
  return peak;
}

// The bound: three times the input, the ranking's bits, and 1 MB for the rest (the
// per-call vectors of a few entries per solution are part of the input's multiple).
double Bound(const Population& p, std::size_t ranked) {
  const double r = static_cast<double>(ranked);
  return 3.0 * InputBytes(p) + r * r / 8.0 + 1e6;
}

const Shape kShapes[] = {
    {1, 1000000, 500, 1000},  // one objective, 10^6 solutions, 2000 of them feasible
    {1000000, 1, 1, 0},       // 10^6 objectives, one solution
    {1000000, 3, 1, 1},       // 10^6 objectives, three solutions, one kept
    {1000, 1000, 1, 500},     // square: 1000 objectives, 1000 solutions, half kept
};
}  // namespace

TEST(WorkingStorage, PeakFollowsTheInputOnExtremeShapes) {
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  if (Light()) GTEST_SKIP() << "large inputs; left out of the light runs";
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    ASSERT_TRUE(m.watched);
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::string(NameOf(w)) + " F " + std::to_string(s.fdim) + " x " + std::to_string(s.n));
      const Population p = Make(s, 1234 + s.fdim);
      // Velkor ranks the feasible solutions only when there are more than N of them.
      const std::size_t feasible = (s.n + s.feasibleEvery - 1) / s.feasibleEvery;
      const std::size_t ranked = w == Which::Velkor && static_cast<double>(feasible) > s.N ? feasible : 0;
      const long long peak = PeakOfCall(w, m.module, p, s.N, nullptr);
      ASSERT_GE(peak, 0);
      EXPECT_LE(static_cast<double>(peak), Bound(p, ranked))
          << "input " << InputBytes(p) << " bytes, " << ranked << " ranked";
      RecordProperty(std::string(NameOf(w)) + "_" + std::to_string(s.fdim) + "x" + std::to_string(s.n) + "_peak",
                     std::to_string(peak));
    }
  }
}

// A call with at most one solution builds no objective table: its storage does not
// grow with the number of objectives beyond the store's few entries.
TEST(WorkingStorage, OneSolutionNeedsNoTable) {
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    ASSERT_TRUE(m.watched);
    for (double N : {0.0, 1.0}) {
      const Population p = Make({100000, 1, 1, N}, 7);
      const long long peak = PeakOfCall(w, m.module, p, N, nullptr);
      EXPECT_GE(peak, 0);
      EXPECT_LT(peak, 4096) << NameOf(w) << " N " << N;
    }
  }
}

namespace {
// In a child with the address space limited to 256 MB: one call, compared bit for
// bit with the model's result computed beforehand. Exit code kChildOk when equal.
int LimitedChild(Which w, const Population& p, double N, const Outcome& want) {
  std::vector<ArrayPtr> in = Inputs(w, p, N);
  const Module module(PathOf(w));
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) != 0) return kChildNoLimit;
  const rlim_t limit = rlim_t{256} << 20;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < limit) return kChildNoLimit;
  lim.rlim_cur = limit;
  if (setrlimit(RLIMIT_AS, &lim) != 0) return kChildNoLimit;
  Invocation v = Invoke(module, 3, in);
  if (v.kind != Invocation::Returned) {
    std::fprintf(stderr, "%s under 256 MB: %s\n", NameOf(w), v.what.c_str());
    return kChildCallFailed;
  }
  const std::string diff = Difference(want, testio::ReadOutcome(v.result));
  if (!diff.empty()) {
    std::fprintf(stderr, "%s under 256 MB differs: %s\n", NameOf(w), diff.c_str());
    return kChildWrongResult;
  }
  return kChildOk;
}

void RunLimited(Which w, const Population& p, double N) {
  const Outcome want = w == Which::Velkor ? ModelVelkor(p, N) : ModelQuastel(p);
  ASSERT_FALSE(want.failed);
  int code = -1;
  RunInChildProcess([&] { return LimitedChild(w, p, N, want); }, &code);
  if (code != -1) {
    EXPECT_EQ(code, kChildOk) << DescribeChild(code);
  }
}
}  // namespace

// Quastel(rand(1e6, 1), 1, 0): one solution of 10^6 objectives.
TEST(WorkingStorage, QuastelOneSolutionOfAMillionObjectivesUnder256MB) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  Population p = Make({1000000, 1, 1, 0}, 11);
  p.X = {1};
  RunLimited(Which::Quastel, p, 0);
}

// Velkor(rand(1e6, 3), rand(1, 3), zeros(1, 3), 1): three solutions, one kept.
TEST(WorkingStorage, VelkorThreeSolutionsOfAMillionObjectivesUnder256MB) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  Population p = Make({1000000, 3, 1, 1}, 12);
  Stream r{13};
  for (double& x : p.X) x = r.Unit();
  RunLimited(Which::Velkor, p, 1);
}

namespace {
// The figure of the out-of-memory message ("about 704 kB"), in bytes; -1 when there
// is none.
double ReportedNeed(const std::string& message) {
  const std::size_t at = message.find("about ");
  if (at == std::string::npos) return -1;
  char unit[8] = {};
  double value = 0;
  if (std::sscanf(message.c_str() + at, "about %lf %7s", &value, unit) != 2) return -1;
  const std::string u = unit;
  return value * (u == "kB" ? 1e3 : u == "MB" ? 1e6 : u == "GB" ? 1e9 : 0);
}

// VELKOR_NUM_THREADS set to 1 for one scope.
struct OneThread {
  OneThread() { threads.Set("1"); }
  testenv::ScopedVariable threads{"VELKOR_NUM_THREADS"};
};
}  // namespace

// The storage that the out-of-memory message names is what the call needs on one
// thread: at least the peak of the module's heap during such a call, and not much
// more (the message rounds to two digits; the figure counts a tile of the thinning's
// rows even where the front thinned is small), in either form of the ranking.
// Uniform populations (many fronts, the ranking's needs rule), one front thinned by
// half (the thinning's needs rule at small n), and every pair within the tolerance.
TEST(WorkingStorage, ReportedNeedIsThatOfOneThread) {
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  const OneThread one;
  enum Kind { Uniform, OneFront, Within };
  const struct {
    Kind kind;
    std::size_t fdim, n;
  } cases[] = {{Uniform, 2, 50},   {Uniform, 2, 200},   {Uniform, 3, 3000},  {Uniform, 10, 1000},
               {Uniform, 3, 20000}, {OneFront, 2, 200}, {OneFront, 2, 3000}, {OneFront, 2, 20000},
               {Within, 2, 3000}};
  // Under the default budget (the ranking stores its bits) and a budget of nothing
  // (it recomputes them), the figure follows the form in force.
  const testenv::ScopedVariable budget("VELKOR_MEMORY_MB");
  for (const char* megabytes : {static_cast<const char*>(nullptr), "0"}) {
    for (Which w : {Which::Velkor, Which::Quastel}) {
      budget.Set(megabytes);
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(NameOf(w)) + " FDim " + std::to_string(c.fdim) + ", n " + std::to_string(c.n) +
                     ", kind " + std::to_string(c.kind) + ", budget " + (megabytes ? megabytes : "unset"));
        Population p = Make({c.fdim, c.n, 1, 0}, 99);
        if (c.kind == OneFront)
          for (std::size_t i = 0; i < c.n; ++i) p.F[i * c.fdim + 1] = 1.0 - p.F[i * c.fdim];
        if (c.kind == Within)
          for (double& f : p.F) f *= 1e-6;
        const double N = static_cast<double>(c.n / 2);
        Watched m(w);
        ASSERT_TRUE(m.watched);
        const long long peak = PeakOfCall(w, m.module, p, N, nullptr);
        ASSERT_GT(peak, 0);
        std::vector<ArrayPtr> in = Inputs(w, p, N);
        probe::moduleNews = 0;
        probe::failAt = 0;  // the call's first block
        Invocation v = Invoke(m.module, 3, in);
        probe::failAt = -1;
        ASSERT_EQ(v.kind, Invocation::OutOfMemory) << v.what;
        const double need = ReportedNeed(v.what);
        EXPECT_GE(need, 0.97 * static_cast<double>(peak)) << v.what << "; peak " << peak << " bytes";
        // Recomputing, the ranking no longer outweighs the thinning's tile of rows
        // (8 x 512 doubles at most) that the figure counts whatever the front.
        const double tile = megabytes ? 64.0 * static_cast<double>(std::min<std::size_t>(c.n, 512)) : 0.0;
        EXPECT_LE(need, 1.5 * static_cast<double>(peak) + 4096 + tile) << v.what << "; peak " << peak << " bytes";
      }
    }
  }
}

namespace {
long AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// The shape: n solutions on a line across two objectives (one front, in
// no order), scaled by 1e3, all feasible; N = n / 2.
Population OneFrontLine(std::size_t n) {
  testgen::Stream r{n};
  Population p;
  p.fdim = 2, p.xdim = 1, p.n = n;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = r.Unit();
    p.F.push_back(a * 1e3);
    p.F.push_back((1.0 - a) * 1e3);
    p.X.push_back(static_cast<double>(i));
    p.V.push_back(0.0);
  }
  return p;
}

// In a child: VELKOR_NUM_THREADS = threads, the address space limited to `headroom`
// bytes beyond what the child has mapped, then one Velkor call.
int CallUnderLimit(const Module& m, const std::vector<ArrayPtr>& in, const Outcome& want, int threads,
                   long headroom) {
  int code = -1;
  RunInChildProcess(
      [&]() -> int {
        testenv::Set("VELKOR_NUM_THREADS", std::to_string(threads));
        rlimit lim{};
        if (getrlimit(RLIMIT_AS, &lim) != 0) return kChildNoLimit;
        lim.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + headroom);
        if (lim.rlim_max != RLIM_INFINITY && lim.rlim_cur > lim.rlim_max) return kChildNoLimit;
        if (setrlimit(RLIMIT_AS, &lim) != 0) return kChildNoLimit;
        // An emulator may accept the limit without enforcing it (qemu-user does).
        if (void* beyond = std::malloc(static_cast<std::size_t>(headroom) + (std::size_t{64} << 20))) {
          std::free(beyond);
          return kChildLimitIgnored;
        }
        Invocation v = Invoke(m, 3, in);
        if (v.kind == Invocation::OutOfMemory) return kChildRanOut;
        if (v.kind != Invocation::Returned) return kChildOtherError;
        return Difference(want, testio::ReadOutcome(v.result)).empty() ? kChildOk : kChildWrongResult;
      },
      &code);
  return code;
}
}  // namespace

// Threads never decide whether a call succeeds: with the address space limited to
// the least that one thread needs for a call (found by bisection), the call also
// succeeds with 8, 64 and 256 threads asked for, with the same bits. The workers'
// stacks and scratch then find no room, so the call goes on with fewer threads, or
// once more on the calling thread alone after ending the workers.
TEST(WorkingStorage, EveryCallThatFitsOneThreadFitsAnyThreadCount) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  for (std::size_t n : {2000, 20000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Population p = OneFrontLine(n);
    const double N = static_cast<double>(n / 2);
    const Module m(PathOf(Which::Velkor));
    Outcome want;
    {
      const OneThread one;
      want = CallOn(Which::Velkor, m, p, N);
    }
    ASSERT_FALSE(want.failed) << want.error;
    std::vector<ArrayPtr> in = Inputs(Which::Velkor, p, N);
    // The least headroom in steps of `step` with which one thread succeeds.
    const double n2 = static_cast<double>(n) * static_cast<double>(n);
    const long step = std::max(16L << 10, static_cast<long>(n2 / 8 / 64));
    long fails = 0, fits = static_cast<long>(n2 / 8 * 4) + (16L << 20);
    const int ample = CallUnderLimit(m, in, want, 1, fits);
    if (ample == kChildLimitIgnored) GTEST_SKIP() << "the address-space limit is accepted but not enforced";
    ASSERT_EQ(ample, kChildOk) << "one thread with ample room";
    // Without room beyond what is mapped the recomputing form may still fit in the
    // heap's free space: then that is the least headroom.
    const int none = CallUnderLimit(m, in, want, 1, fails);
    ASSERT_TRUE(none == kChildRanOut || none == kChildOk) << "one thread without room: code " << none;
    if (none == kChildOk) fits = fails;
    while (fits - fails > step) {
      const long mid = fails + (fits - fails) / 2;
      const int code = CallUnderLimit(m, in, want, 1, mid);
      ASSERT_TRUE(code == kChildOk || code == kChildRanOut) << "code " << code << " at " << mid;
      (code == kChildOk ? fits : fails) = mid;
    }
    RecordProperty("headroom_n" + std::to_string(n), std::to_string(fits));
    for (int threads : {8, 64, 256}) {
      const int code = CallUnderLimit(m, in, want, threads, fits);
      EXPECT_EQ(code, kChildOk) << DescribeChild(code) << ": " << threads << " threads with the headroom of one (" << fits << " bytes)";
    }
  }
}

// Under an address-space limit far below the dominance bits of 50,000 solutions
// (312 MB) but above what the recomputing form needs (some 7 MB with the store),
// the call takes that form instead of failing, on the default team, and gives the
// bits of the call without the limit (which, with the default budget,
// stores the bits where the machine has the memory).
TEST(WorkingStorage, RecomputesUnderAnAddressSpaceLimit) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  if (Light()) GTEST_SKIP() << "large inputs; left out of the light runs";
  const std::size_t n = 50000;
  const Population p = Make({3, n, 1, 0}, 2026);
  const double N = static_cast<double>(n / 2);
  const Module m(PathOf(Which::Velkor));
  const Outcome want = CallOn(Which::Velkor, m, p, N);
  ASSERT_FALSE(want.failed) << want.error;
  std::vector<ArrayPtr> in = Inputs(Which::Velkor, p, N);
  // Threads 0: VELKOR_NUM_THREADS counts as unset, so the default team.
  const int code = CallUnderLimit(m, in, want, 0, 64L << 20);
  if (code == kChildLimitIgnored) GTEST_SKIP() << "the address-space limit is accepted but not enforced";
  EXPECT_EQ(code, kChildOk) << DescribeChild(code) << ": 64 MB beyond what is mapped";
}

// SPDX-License-Identifier: BSD-3-Clause
// Working storage of both module files on extreme shapes (F rows x columns: many
// objectives with few solutions, many solutions with one objective, and a square
// case): the peak of the module's heap during a call, seen by the heap probe, stays
// within a small multiple of the input's own size plus the ranking's bit matrix
// (n^2/8 bytes for the n solutions ranked). And the two calls that used to need
// gigabytes for a few megabytes of input run under an address-space limit of
// 256 MB and return the model's result.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// Peak growth of the module's heap during one call, or -1 when the call failed.
long long PeakOfCall(Which w, const Module& m, const Population& p, double N, Outcome* out) {
  std::vector<ArrayPtr> in;
  in.push_back(testhost::Matrix(p.fdim, p.n, p.F));
  in.push_back(testhost::Matrix(p.xdim, p.n, p.X));
  in.push_back(testhost::Matrix(1, p.V.size(), p.V));
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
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
  std::vector<ArrayPtr> in;
  in.push_back(testhost::Matrix(p.fdim, p.n, p.F));
  in.push_back(testhost::Matrix(p.xdim, p.n, p.X));
  in.push_back(testhost::Matrix(1, p.V.size(), p.V));
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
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

// SPDX-License-Identifier: BSD-3-Clause
// RunOrRaise (mex/gateway.h) on the test host, for the failures that are neither
// out of memory nor an interrupt: std::system_error (what a lock or a condition
// variable throws), a foreign exception thrown inside the host's interrupt poll
// during a selection, and an exception of no standard type. Each leaves nothing
// behind (no output array lives) and comes back as the module's clear error.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "gateway.h"
#include "test_host.h"

using namespace velkor;

namespace {
// What a host of its own might throw from its poll: no standard exception.
struct ForeignHostException {};
bool ThrowingPoll(void*) { throw ForeignHostException(); }

// 200 solutions on a staircase of fronts, for a selection that ranks (and so asks
// the poll).
std::vector<double> Staircase() {
  std::vector<double> F;
  for (int i = 0; i < 200; ++i) {
    F.push_back(i % 10 + i / 10);
    F.push_back(9 - i % 10 + i / 10);
  }
  return F;
}
}  // namespace

TEST(RunOrRaise, AnyOtherFailureReleasesEverythingAndRaisesAClearError) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* said;
  };
  const Case cases[] = {
      {"std::system_error", [] { throw std::system_error(EAGAIN, std::generic_category(), "lock"); }, "lock"},
      {"a foreign exception in the poll",
       [] {
         const std::vector<double> F = Staircase();
         PopulationView view;
         view.F = F.data();
         view.FDim = 2;
         view.n = 200;
         SelectSurvivors(view, 100, Settings{}, InterruptPoll{&ThrowingPoll, nullptr});
       },
       "unknown type"},
      {"an int", [] { throw 7; }, "unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long live = testhost::LiveArrays();
    {
      PopulationShape shape;
      shape.fdim = 2;
      shape.xdim = 1;
      shape.n = 3;
      mxArray* plhs[3] = {nullptr, nullptr, nullptr};
      CreateOutputs(plhs, shape, 2);
      bool raised = false;
      try {
        RunOrRaise(
            "Velkor", shape.n, [] { return std::size_t{1000}; }, [&] { ReleaseOutputs(plhs); },
            [&] { c.fail(); });
      } catch (const testhost::MexError& e) {
        raised = true;
        EXPECT_EQ(e.identifier, "Velkor:internalError");
        EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      }
      EXPECT_TRUE(raised) << "no error raised";
      EXPECT_TRUE(plhs[0] == nullptr && plhs[1] == nullptr && plhs[2] == nullptr) << "an output slot was kept";
    }
    EXPECT_EQ(testhost::LiveArrays(), live) << "an output array was left alive";
  }
}

// SPDX-License-Identifier: BSD-3-Clause
// RunOrRaise (mex/gateway.h) on the test host, for the failures that are neither
// out of memory nor an interrupt: std::system_error (what a lock or a condition
// variable throws), a foreign exception thrown inside the host's interrupt poll,
// and an exception of no standard type. Each leaves nothing behind (the store is
// empty, no output array lives) and comes back as the module's clear error.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "gateway.h"
#include "interrupt.h"
#include "population.h"
#include "test_host.h"

using namespace velkor;

namespace {
// What a host of its own might throw from its poll: no standard exception.
struct ForeignHostException {};
bool ThrowingPoll() { throw ForeignHostException(); }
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
         const InterruptScope scope(&ThrowingPoll);
         CheckInterrupt();
       },
       "unknown type"},
      {"an int", [] { throw 7; }, "unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long live = testhost::LiveArrays();
    {
      const testhost::ArrayPtr F = testhost::Matrix(2, 3, {1, 2, 3, 4, 5, 6});
      const testhost::ArrayPtr X = testhost::Matrix(1, 3, {1, 2, 3});
      const testhost::ArrayPtr V = testhost::Matrix(1, 3);
      PopulationShape shape;
      shape.fdim = 2;
      shape.xdim = 1;
      shape.n = 3;
      const InputData in = ReadInputData(F.get(), X.get(), V.get());
      mxArray* plhs[3] = {nullptr, nullptr, nullptr};
      CreateOutputs(plhs, shape, 2);
      bool raised = false;
      try {
        RunOrRaise("Velkor", shape.n, [] { return std::size_t{1000}; }, plhs, [&] {
          LoadInputs(shape, in);
          c.fail();
        });
      } catch (const testhost::MexError& e) {
        raised = true;
        EXPECT_EQ(e.identifier, "Velkor:internalError");
        EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      }
      EXPECT_TRUE(raised) << "no error raised";
      EXPECT_TRUE(pF.empty() && pX.empty() && pV.empty()) << "the store was not freed";
      EXPECT_TRUE(plhs[0] == nullptr && plhs[1] == nullptr && plhs[2] == nullptr) << "an output slot was kept";
    }
    EXPECT_EQ(testhost::LiveArrays(), live) << "an output array was left alive";
  }
}

// SPDX-License-Identifier: BSD-3-Clause
// Linked into every test program that calls the modules: a test fails when a module
// warned without the test expecting it (testhost::ExpectWarnings), so that every
// call of the hand-worked and differential tests also shows that a correct call
// warns nothing.
#include <gtest/gtest.h>

#include "test_host.h"

namespace {
class UnexpectedWarningCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testhost::TakeUnexpectedWarnings(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const testhost::UnexpectedWarnings u = testhost::TakeUnexpectedWarnings();
    if (u.count == 0) return;
    std::string shown;
    for (const testhost::Warning& w : u.first) shown += "\n  " + w.identifier + ": " + w.message;
    ADD_FAILURE() << u.count << " unexpected warning(s) from the modules, the first:" << shown;
  }
};

// Registered before main runs; GoogleTest owns the listener from here on.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new UnexpectedWarningCheck);
  return true;
}();
}  // namespace

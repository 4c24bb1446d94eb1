// SPDX-License-Identifier: BSD-3-Clause
// Inputs on which the fuzzer once found a failure, kept as plain tests that state
// the call, whatever the fuzzer's input builder makes of the saved seed (each in
// fuzz/regressions/<module>/, named in the test's comment; fuzz/README.md).
#include <gtest/gtest.h>

#include "robustness/module_calls.h"

using namespace robustness;


// Velkor with no objectives (F of 0 rows) and a front to thin: the density stage
// once formed a pointer into its empty objective table, an offset from a null
// pointer, which clang's undefined-behaviour sanitizer stops at. Seed:
// density-without-objectives.
TEST(FoundByFuzzing, VelkorWithoutObjectivesThinsAFront) {
  const testhost::ExpectWarnings values(testio::ValueWarnings());
  Module m(PathOf(Which::Velkor));
  Population p;
  p.fdim = 0, p.xdim = 1, p.n = 4;
  p.X = {10, 11, 12, 13};
  p.V = {0, 0, 0, 0};
  const Outcome o = testio::CallVelkor(m, p, 2);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.f2Rows, 0u);
  EXPECT_EQ(o.x2Cols, 2u);
}


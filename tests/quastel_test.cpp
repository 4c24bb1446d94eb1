// Quastel through the loaded module file: worked cases, messages, shapes, bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_io.h"

using testio::Population;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const testhost::Module& Quastel() {
  static testhost::Module m(QUASTEL_MODULE);
  return m;
}

Population TwoObjective(const std::vector<double>& F, const std::vector<double>& V) {
  Population p;
  p.fdim = 2;
  p.n = F.size() / 2;
  p.F = F;
  p.xdim = 1;
  for (std::size_t i = 0; i < p.n; ++i) p.X.push_back(100.0 + static_cast<double>(i));
  p.V = V;
  return p;
}
}  // namespace

TEST(Quastel, WorkedExample) {
  const Population p = TwoObjective({2, 2, 1, 3, 1, 1, 3, 1, 2, 3, 1.5, 1.5}, {0, 0, 2, 1e-5, kNaN, 0});
  const auto o = testio::CallQuastel(Quastel(), p);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.f2Rows, 2u);
  EXPECT_EQ(o.f2Cols, 3u);
  EXPECT_EQ(o.F2, (std::vector<double>{1, 3, 3, 1, 1.5, 1.5}));
  EXPECT_EQ(o.X2, (std::vector<double>{101, 103, 105}));
  EXPECT_EQ(o.V2, (std::vector<double>{0, 1e-5, 0}));
  EXPECT_EQ(o.v2Rows, 1u);
}

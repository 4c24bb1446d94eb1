// SPDX-License-Identifier: BSD-3-Clause
// What the thread and comparison benchmarks share: medians of calls, the table's
// cells, the thread count through VELKOR_NUM_THREADS, and the outcome check.
// Header-only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "environment.h"
#include "module_io.h"

namespace benchtiming {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Milliseconds of one fn().
template <typename Fn>
double TimeMs(Fn fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

template <typename Fn>
double MedianMs(int runs, Fn fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) ms.push_back(TimeMs(fn));
  return Median(ms);
}

// Milliseconds with three significant digits or so.
inline std::string Cell(double ms) {
  char s[32];
  std::snprintf(s, sizeof s, ms < 0.1 ? "%.4f" : ms < 1 ? "%.3f" : ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f",
                ms);
  return s;
}

// The thread count of the next calls; 0 means the default (variable unset).
inline void SetThreads(int threads) {
  if (threads == 0) {
    testenv::Clear("VELKOR_NUM_THREADS");
  } else {
    testenv::Set("VELKOR_NUM_THREADS", std::to_string(threads));
  }
}

// Whether two calls succeeded with the same outputs, bit for bit.
inline bool Same(const testio::Outcome& a, const testio::Outcome& b) {
  return !a.failed && !b.failed && testio::SameBits(a.F2, b.F2) && testio::SameBits(a.X2, b.X2) &&
         testio::SameBits(a.V2, b.V2);
}
}  // namespace benchtiming

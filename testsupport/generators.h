// SPDX-License-Identifier: BSD-3-Clause
// The one family of generated inputs that the tests draw from:
//   - Stream, a random stream that gives the same numbers on every platform and
//     standard library (SplitMix64; the standard distributions are not specified
//     bit for bit), so that a seed names the same input everywhere;
//   - pools of the values that decide the rules: unusual values (NaN with and
//     without a payload, infinities, negative zero) and V values around the
//     feasibility bound;
//   - builders: objectives near a few centres, and the small random and layered
//     populations of the robustness tests.
// Header-only and host-free.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "population.h"

namespace testgen {

using testio::Population;

// The SplitMix64 step: the number that a stream at state x gives next. Also a
// mixer that turns related seeds into unrelated ones.
inline uint64_t SplitMix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// SplitMix64 numbers from a seed, and the draws the tests make from them.
class Stream {
 public:
  explicit Stream(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    const uint64_t z = SplitMix(state_);
    state_ += 0x9e3779b97f4a7c15ULL;
    return z;
  }
  // 0 .. n-1; 0, drawing nothing, when n is 0.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // [0, 1), on the 53-bit grid.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // lo .. hi, both included.
  int Int(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1)));
  }
  // [lo, hi).
  double Real(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(double p) { return Unit() < p; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }

 private:
  uint64_t state_;
};

inline double FromBits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// NaN (quiet, with a payload, negative), the infinities or negative zero.
inline double UnusualValue(Stream& g) {
  static const std::vector<double> pool = {
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      -0.0,
      FromBits(0x7ff8000000000123ULL),  // NaN with a payload
      FromBits(0xfff8000000000000ULL),  // negative NaN
  };
  return g.Pick(pool);
}

// A V value around the feasibility bound of 1e-5 or beyond it.
inline double VValue(Stream& g) {
  static const std::vector<double> pool = {0.0,
                                           -0.0,
                                           1e-5,
                                           std::nextafter(1e-5, 0.0),
                                           std::nextafter(1e-5, 1.0),
                                           9.99e-6,
                                           1.1e-5,
                                           5e-6,
                                           1e-6,
                                           -1.0,
                                           -2e-6,
                                           0.5,
                                           3.0,
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
  return g.Pick(pool);
}

// Replaces each of the values, with chance `chance`, by an unusual value.
inline void Sprinkle(Stream& g, std::vector<double>& values, double chance) {
  for (double& v : values)
    if (g.Chance(chance)) v = UnusualValue(g);
}

// Objectives of n solutions near a few centres, in F's layout (objective t of
// solution i at [i * fdim + t]): every centre holds whole values 0 .. top; each
// solution takes a centre and, in each objective with chance `moved`, steps away
// from it by one of `steps`. With steps around the tolerance and larger, dominance
// both ways, ties and tolerance cases stay common however many objectives there are.
struct Centres {
  int count = 3;
  int top = 4;
  std::vector<double> steps;
  double moved = 0.25;
};
inline std::vector<double> NearCentres(Stream& g, std::size_t n, std::size_t fdim, const Centres& c) {
  std::vector<std::vector<double>> centres(static_cast<std::size_t>(c.count), std::vector<double>(fdim));
  for (auto& centre : centres)
    for (double& v : centre) v = g.Int(0, c.top);
  std::vector<double> F;
  F.reserve(n * fdim);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<double>& centre = g.Pick(centres);
    for (std::size_t t = 0; t < fdim; ++t) F.push_back(centre[t] + (g.Chance(c.moved) ? g.Pick(c.steps) : 0.0));
  }
  return F;
}

// An objective value in one of four styles: 0 small integers (ties and plain
// dominance), 1 continuous, 2 a front with perturbations inside the tolerance,
// 3 small integers with NaN, infinities and negative zero now and then.
inline double Objective(Stream& r, int style) {
  switch (style) {
    case 0:
      return static_cast<double>(r.Below(8));
    case 1:
      return r.Unit();
    case 2:
      return static_cast<double>(r.Below(3)) + (static_cast<double>(r.Below(21)) - 10.0) * 1e-6;
    default: {
      const std::size_t k = r.Below(16);
      if (k == 0) return std::numeric_limits<double>::quiet_NaN();
      if (k == 1) return std::numeric_limits<double>::infinity();
      if (k == 2) return -std::numeric_limits<double>::infinity();
      if (k == 3) return -0.0;
      return static_cast<double>(r.Below(5));
    }
  }
}

// A V value: feasible half the time, else negative, at or near the bound, NaN, or
// clearly infeasible.
inline double Violation(Stream& r) {
  const std::size_t k = r.Below(20);
  if (k < 10) return 0.0;
  if (k < 12) return -static_cast<double>(r.Below(3));
  if (k == 12) return 1e-5;
  if (k == 13) return 5e-6;
  if (k == 14) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(1 + r.Below(9));
}

// n solutions with objectives of one style, X counting up, V from Violation, and now
// and then a longer V, whose values past the n-th do not count.
inline Population RandomPopulation(Stream& r, std::size_t n, std::size_t fdim, std::size_t xdim, int style) {
  Population p;
  p.n = n, p.fdim = fdim, p.xdim = xdim;
  for (std::size_t i = 0; i < n * fdim; ++i) p.F.push_back(Objective(r, style));
  for (std::size_t i = 0; i < n * xdim; ++i) p.X.push_back(static_cast<double>(i) + 0.25);
  for (std::size_t i = 0; i < n; ++i) p.V.push_back(Violation(r));
  if (r.Below(4) == 0) p.V.push_back(123.0);
  return p;
}

// Several fronts, duplicates, a tolerance cycle and infeasible solutions, so that
// the feasibility order, the ranking and the thinning all run.
inline Population LayeredPopulation(std::size_t n) {
  Stream r{77};
  Population p = RandomPopulation(r, n, 2, 2, 0);
  p.V.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.V[i] = i % 5 == 4 ? 1.0 : 0.0;
  if (n >= 3) {
    const double cycle[] = {1e-6, 1e-6, 2e-6, -1e-6, 0, 0};
    std::copy(cycle, cycle + 6, p.F.begin());
  }
  return p;
}

}  // namespace testgen

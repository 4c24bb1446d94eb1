// SPDX-License-Identifier: BSD-3-Clause
// The benchmark's populations, generated from fixed seeds so that every run and
// every machine measures the same inputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "module_io.h"

namespace benchwork {

enum class Kind {
  ManyFronts,   // W1: F uniform in [0,1]^FDim, all feasible
  OneFront,     // W2: F on the simplex (objectives sum to 1), all feasible
  Constrained,  // W3: as W1, half of the solutions infeasible
  Within,       // W4: as W1 scaled to 1e-6, every pair within the dominance tolerance
  Steps,        // W5: F on a grid of steps of the tolerance (1e-5), 100 steps per objective
};

inline const char* Name(Kind k) {
  switch (k) {
    case Kind::ManyFronts: return "W1 many fronts";
    case Kind::OneFront: return "W2 one front";
    case Kind::Constrained: return "W3 constrained";
    case Kind::Within: return "W4 within tolerance";
    case Kind::Steps: return "W5 tolerance steps";
  }
  return "?";
}

constexpr std::size_t kXDim = 2;

// The standard fixes mt19937_64's output; the conversions below are our own, so the
// values do not depend on the standard library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Uniform in [0, bound); the tiny modulo bias does not matter here.
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(engine_() % bound); }

 private:
  std::mt19937_64 engine_;
};

inline uint64_t Seed(Kind k, std::size_t fdim, std::size_t n) {
  return 0x5EEDBA5Eull ^ (static_cast<uint64_t>(k) << 56) ^ (static_cast<uint64_t>(fdim) << 40) ^
         static_cast<uint64_t>(n);
}

template <class T>
void Shuffle(std::vector<T>& v, Rng& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.Below(i)]);
}

// Points on the simplex. With two objectives the points are spread over the line
// in strata at least 0.5/n apart, so that no pair comes within the 1e-5 tolerance
// and the population is one front for every n up to 20000 (beyond 50000 strata lie
// closer than the tolerance); the strata are then put in random order. With three or
// more objectives the directions are normalised exponential draws, uniform on the
// simplex; near ties within the tolerance in every objective at once are then
// vanishingly rare.
inline void SimplexColumns(std::vector<double>& F, std::size_t fdim, std::size_t n, Rng& rng) {
  if (fdim == 2) {
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i)
      s[i] = (static_cast<double>(i) + 0.25 + 0.5 * rng.Unit()) / static_cast<double>(n);
    Shuffle(s, rng);
    for (std::size_t i = 0; i < n; ++i) {
      F[i * 2] = s[i];
      F[i * 2 + 1] = 1.0 - s[i];
    }
    return;
  }
  std::vector<double> e(fdim);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t t = 0; t < fdim; ++t) {
      e[t] = -std::log(1.0 - rng.Unit());
      sum += e[t];
    }
    for (std::size_t t = 0; t < fdim; ++t) F[i * fdim + t] = e[t] / sum;
  }
}

inline testio::Population Make(Kind k, std::size_t fdim, std::size_t n) {
  Rng rng(Seed(k, fdim, n));
  testio::Population p;
  p.fdim = fdim;
  p.xdim = kXDim;
  p.n = n;
  p.F.assign(fdim * n, 0.0);
  p.X.assign(kXDim * n, 0.0);
  p.V.assign(n, 0.0);
  if (k == Kind::OneFront) {
    SimplexColumns(p.F, fdim, n, rng);
  } else if (k == Kind::Within) {
    for (double& f : p.F) f = rng.Unit() * 1e-6;
  } else if (k == Kind::Steps) {
    for (double& f : p.F) f = static_cast<double>(rng.Below(100)) * 1e-5;
  } else {
    for (double& f : p.F) f = rng.Unit();
  }
  for (double& x : p.X) x = rng.Unit();
  if (k == Kind::Constrained) {
    // Exactly half infeasible, at random positions, with violations in [0.01, 1.01);
    // the other half share V = 0.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    Shuffle(order, rng);
    for (std::size_t j = 0; j < n / 2; ++j) p.V[order[j]] = 0.01 + rng.Unit();
  }
  return p;
}

// Survivors asked of Velkor: half the population, and a quarter for W3, where only
// half is feasible, so that the feasible half is ranked and cut.
inline double Survivors(Kind k, std::size_t n) {
  return static_cast<double>(k == Kind::Constrained ? n / 4 : n / 2);
}

}  // namespace benchwork

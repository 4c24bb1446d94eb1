// SPDX-License-Identifier: BSD-3-Clause
// Helpers for calling a loaded module with plain vectors and reading its outputs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "population.h"
#include "test_host.h"

namespace testio {

// Ten solutions with two objectives and one decision value, 10 + c for solution c,
// whose selections for every N the tests know by hand.
inline Population TenSolutions() {
  Population p;
  p.fdim = 2, p.xdim = 1, p.n = 10;
  p.F = {17, 4, 3, 1, 0, 0, 18, 25, 14, 8, 5, 20, 13, 3, 8, 16, 1, 12, 2, 24};
  p.X = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  p.V = {0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0};
  return p;
}

// The solutions (numbered by input column) that Velkor returns for the ten
// solutions above, for N = 0 .. 10, in output order.
inline std::vector<std::vector<int>> TenSolutionSurvivors() {
  return {
      {},
      {6},
      {6, 8},
      {6, 8, 5},
      {6, 8, 9, 0},
      {6, 8, 9, 0, 7},
      {6, 8, 5, 0, 7, 9},
      {6, 8, 5, 0, 7, 9, 4},
      {0, 3, 4, 5, 6, 7, 9, 8},
      {0, 3, 4, 5, 6, 7, 9, 8, 1},
      {0, 3, 4, 5, 6, 7, 9, 8, 1, 2},
  };
}

// The built modules, loaded once per test program.
inline const testhost::Module& LoadedVelkor() {
  static testhost::Module m(VELKOR_MODULE);
  return m;
}
inline const testhost::Module& LoadedQuastel() {
  static testhost::Module m(QUASTEL_MODULE);
  return m;
}

// One module call's outcome, copied out of the host arrays.
struct Outcome {
  bool failed = false;
  std::string error;
  std::size_t f2Rows = 0, f2Cols = 0, x2Rows = 0, x2Cols = 0, v2Rows = 0, v2Cols = 0;
  std::vector<double> F2, X2, V2;
  std::vector<std::string> warnings;  // identifiers, in order
};

inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline Outcome ReadOutcome(testhost::CallResult& r) {
  Outcome o;
  o.failed = r.failed;
  o.error = r.error;
  for (const testhost::Warning& w : r.warnings) o.warnings.push_back(w.identifier);
  if (r.failed) return o;
  const auto& f = testhost::Get(r.outputs.at(0).get());
  const auto& x = testhost::Get(r.outputs.at(1).get());
  const auto& v = testhost::Get(r.outputs.at(2).get());
  o.f2Rows = f.m, o.f2Cols = f.n, o.x2Rows = x.m, o.x2Cols = x.n, o.v2Rows = v.m, o.v2Cols = v.n;
  o.F2 = f.data, o.X2 = x.data, o.V2 = v.data;
  return o;
}

inline Outcome CallQuastel(const testhost::Module& m, const Population& p) {
  auto F = testhost::Matrix(p.fdim, p.n, p.F);
  auto X = testhost::Matrix(p.xdim, p.n, p.X);
  auto V = testhost::Matrix(1, p.V.size(), p.V);
  auto r = m.Call(3, {F.get(), X.get(), V.get()});
  return ReadOutcome(r);
}

inline Outcome CallVelkor(const testhost::Module& m, const Population& p, double N) {
  auto F = testhost::Matrix(p.fdim, p.n, p.F);
  auto X = testhost::Matrix(p.xdim, p.n, p.X);
  auto V = testhost::Matrix(1, p.V.size(), p.V);
  auto Nm = testhost::Scalar(N);
  auto r = m.Call(3, {F.get(), X.get(), V.get(), Nm.get()});
  return ReadOutcome(r);
}

// Bitwise equality of two value lists.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Bits(a[i]) != Bits(b[i])) return false;
  return true;
}

}  // namespace testio

// SPDX-License-Identifier: BSD-3-Clause
// Helpers for calling a loaded module with plain vectors, reading its outputs and
// comparing two outcomes, and the hand-worked populations.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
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

// Six solutions with two objectives and one decision value, 100 + c for solution
// c, whose filtered set the tests know by hand: Quastel keeps 1, 3 and 5 (V holds a
// NaN and a value at the bound).
inline Population SixSolutions() {
  Population p;
  p.fdim = 2, p.xdim = 1, p.n = 6;
  p.F = {2, 2, 1, 3, 1, 1, 3, 1, 2, 3, 1.5, 1.5};
  p.X = {100, 101, 102, 103, 104, 105};
  p.V = {0, 0, 2, 1e-5, std::numeric_limits<double>::quiet_NaN(), 0};
  return p;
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

// Either module, for the tests that hold both to one rule: its name, its file, its
// input count, and its loaded file.
enum class Which { Velkor, Quastel };
// The warnings of both modules about the values of a population (feasible
// solutions with a NaN objective, a NaN V, no objectives), which generated
// populations hold on purpose; tests that compare calls with each other expect
// them (testhost::ExpectWarnings) wherever they fire.
inline std::vector<std::string> ValueWarnings() {
  std::vector<std::string> ids;
  for (const char* module : {"Velkor", "Quastel"})
    for (const char* reason : {":nanObjective", ":nanViolation", ":noObjectives"}) ids.push_back(std::string(module) + reason);
  return ids;
}

inline const char* NameOf(Which w) { return w == Which::Velkor ? "Velkor" : "Quastel"; }
inline const char* PathOf(Which w) { return w == Which::Velkor ? VELKOR_MODULE : QUASTEL_MODULE; }
inline int InputCount(Which w) { return w == Which::Velkor ? 4 : 3; }
inline const testhost::Module& Loaded(Which w) { return w == Which::Velkor ? LoadedVelkor() : LoadedQuastel(); }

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

// A call of module w on p, with N for Velkor (Quastel takes none).
inline Outcome CallOn(Which w, const testhost::Module& m, const Population& p, double N) {
  return w == Which::Velkor ? CallVelkor(m, p, N) : CallQuastel(m, p);
}

// Bitwise equality of two value lists.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Bits(a[i]) != Bits(b[i])) return false;
  return true;
}

// The one comparison of two outcomes: empty when got equals want in everything a
// call shows (whether it failed and with which message, its warnings in order, the
// outputs' shapes and every bit of their values), else what differs, with the
// first differing element of each output.
inline std::string OutcomeDifference(const Outcome& got, const Outcome& want) {
  std::ostringstream os;
  if (got.failed != want.failed) {
    os << "got " << (got.failed ? "the error '" + got.error + "'" : std::string("no error")) << ", want "
       << (want.failed ? "the error '" + want.error + "'" : std::string("none"));
    return os.str();
  }
  if (got.warnings != want.warnings) {
    os << "warnings";
    for (const std::string& w : got.warnings) os << " " << w;
    os << " vs";
    for (const std::string& w : want.warnings) os << " " << w;
    os << "; ";
  }
  if (got.failed) return got.error == want.error ? os.str() : os.str() + "error '" + got.error + "' vs '" + want.error + "'";
  const std::size_t g[6] = {got.f2Rows, got.f2Cols, got.x2Rows, got.x2Cols, got.v2Rows, got.v2Cols};
  const std::size_t w[6] = {want.f2Rows, want.f2Cols, want.x2Rows, want.x2Cols, want.v2Rows, want.v2Cols};
  static const char* const names[6] = {"F2 rows", "F2 columns", "X2 rows", "X2 columns", "V2 rows", "V2 columns"};
  for (int i = 0; i < 6; ++i)
    if (g[i] != w[i]) os << names[i] << " " << g[i] << " vs " << w[i] << "; ";
  const auto first = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && Bits(a[i]) == Bits(b[i])) ++i;
    return i;
  };
  if (!SameBits(got.F2, want.F2)) os << "F2 differs from element " << first(got.F2, want.F2) << "; ";
  if (!SameBits(got.X2, want.X2)) os << "X2 differs from element " << first(got.X2, want.X2) << "; ";
  if (!SameBits(got.V2, want.V2)) os << "V2 differs from element " << first(got.V2, want.V2) << "; ";
  return os.str();
}

}  // namespace testio

// SPDX-License-Identifier: BSD-3-Clause
// Both modules against their plain reference models, bit for bit, on many
// generated populations.
//
// Settings (environment):
//   DIFF_CASES        random small cases per module (default 4000)
//   DIFF_LARGE_CASES  large cases per module, n up to 3000 (default 40)
//   DIFF_WIDE_CASES   cases per module with 5 to 20 objectives (default 600)
//   DIFF_CYCLE_CASES  cases per module where the tolerance makes cycles (default 120)
//   DIFF_SEED         base seed (default fixed); each case draws from its own
//                     generator seeded by (base seed, kind, case index)
//   DIFF_CASE         run only this case index, to reproduce a reported mismatch
//
// The models themselves are checked on hand-worked examples in models_test.cpp.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "generators.h"
#include "models/filter_model.h"
#include "models/select_model.h"
#include "models/warning_model.h"
#include "module_io.h"

using testio::Outcome;
using testio::Population;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const testhost::Module& Quastel() { return testio::LoadedQuastel(); }

const testhost::Module& Velkor() { return testio::LoadedVelkor(); }

// ---------------------------------------------------------------------------
// Settings

long EnvLong(const char* name, long fallback) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == '\0') return fallback;
  return std::strtol(s, nullptr, 0);
}

uint64_t BaseSeed() {
  const char* s = std::getenv("DIFF_SEED");
  if (s == nullptr || *s == '\0') return 0x5eed2024c0ffeeULL;
  return std::strtoull(s, nullptr, 0);
}

// The case indices to run: all of 0 .. count - 1, or just DIFF_CASE.
std::vector<long> CaseIndices(long count) {
  const long only = EnvLong("DIFF_CASE", -1);
  std::vector<long> v;
  if (only >= 0) {
    v.push_back(only);
    return v;
  }
  for (long i = 0; i < count; ++i) v.push_back(i);
  return v;
}

// ---------------------------------------------------------------------------
// One generated call: a population, the shape V is passed in, and N (Velkor).

struct Case {
  Population p;
  std::size_t vRows = 1, vCols = 0;
  double N = 0;
};

// The cases draw from the test support's stream, which gives the same numbers on
// every platform, so that DIFF_SEED and DIFF_CASE name the same case everywhere;
// special values and V values come from its pools.
using Gen = testgen::Stream;
using testgen::SplitMix;
using testgen::UnusualValue;
using testgen::VValue;

enum class FStyle { Ints, Halves, NearInts, Micro, Uniform, Mixed, Line };

double FValue(Gen& g, FStyle style, int k) {
  switch (style) {
    case FStyle::Ints:
      return g.Int(0, k);
    case FStyle::Halves:
      return 0.5 * g.Int(0, 2 * k);
    case FStyle::NearInts:
      // Offsets of whole micro-units so that the 1e-5 tolerance decides.
      if (g.Chance(0.1)) return g.Int(0, k) + (g.Chance(0.5) ? 1e-5 : -1e-5);
      return g.Int(0, k) + g.Int(-12, 12) * 1e-6;
    case FStyle::Micro:
      return g.Int(-8, 8) * 1e-6;
    case FStyle::Uniform:
      return g.Real(0.0, k);
    case FStyle::Mixed:
    case FStyle::Line:
      break;
  }
  switch (g.Int(0, 3)) {
    case 0: return FValue(g, FStyle::Ints, k);
    case 1: return FValue(g, FStyle::Halves, k);
    case 2: return FValue(g, FStyle::NearInts, k);
    default: return FValue(g, FStyle::Micro, k);
  }
}

// Gives V its host shape: an exact row (45%) or column (25%), a longer row
// (10%) or column (10%), or a 2-row matrix (10%). Extra values come from vPool.
void ShapeV(Gen& g, Case& c, const std::vector<double>& vPool) {
  std::vector<double>& V = c.p.V;
  const int shape = g.Int(0, 19);
  std::size_t total = c.p.n;
  if (shape >= 14) total += static_cast<std::size_t>(g.Int(1, 5));
  if (shape >= 18 && total % 2 != 0) total += 1;
  while (V.size() < total) V.push_back(g.Pick(vPool));
  const bool row = shape < 9 || shape == 14 || shape == 15;
  if (shape >= 18) {
    c.vRows = 2, c.vCols = total / 2;
  } else if (row) {
    c.vRows = 1, c.vCols = total;
  } else {
    c.vRows = total, c.vCols = 1;
  }
}

double PickN(Gen& g, std::size_t n) {
  const int kind = g.Int(0, 9);
  const double nd = static_cast<double>(n);
  if (kind < 5) return g.Int(0, static_cast<int>(n) + 2);
  if (kind < 7) {
    static const std::vector<double> fractions = {0.9, 0.7, 0.5, 0.1, 0.999};
    return g.Int(0, static_cast<int>(n) + 1) + g.Pick(fractions);
  }
  const std::vector<double> pool = {0.0, -0.0, 0.7, -0.7, 2.9, nd, nd + 1, nd - 0.5, 1e9, 2147483647.0};
  return g.Pick(pool);
}

// A small population: n mostly 0 to 40, FDim 0 to 4, XDim 0 to 3.
Case SmallCase(uint64_t seed, bool velkor) {
  Gen g(seed);
  Case c;
  Population& p = c.p;
  const int nKind = g.Int(0, 99);
  p.n = static_cast<std::size_t>(nKind < 3 ? 0 : nKind < 18 ? g.Int(1, 3) : nKind < 58 ? g.Int(4, 15)
                                             : nKind < 97 ? g.Int(16, 40) : g.Int(41, 80));
  const int fKind = g.Int(0, 19);
  p.fdim = static_cast<std::size_t>(fKind < 1 ? 0 : fKind < 4 ? 1 : fKind < 12 ? 2 : fKind < 17 ? 3 : 4);
  p.xdim = static_cast<std::size_t>(g.Int(0, 3));

  const FStyle style = static_cast<FStyle>(g.Int(0, 6));
  const int k = g.Int(1, 6);
  for (std::size_t i = 0; i < p.n; ++i) {
    if (style == FStyle::Line && p.fdim >= 2) {
      // Points on a line: one front, equal spacings, exact density ties.
      const int a = g.Int(0, 3 * k);
      for (std::size_t t = 0; t < p.fdim; ++t)
        p.F.push_back(t == 0 ? a : t == 1 ? 3 * k - a : g.Int(0, 1) * 0.5);
    } else {
      for (std::size_t t = 0; t < p.fdim; ++t) p.F.push_back(FValue(g, style, k));
    }
    for (std::size_t t = 0; t < p.xdim; ++t) p.X.push_back(100.0 * static_cast<double>(i) + static_cast<double>(t) + 0.25);
  }

  // V: all zero, mostly zero, anything from the pool, or micro-units.
  const int vKind = g.Int(0, 19);
  for (std::size_t i = 0; i < p.n; ++i) {
    double v = 0.0;
    if (vKind < 4) v = 0.0;
    else if (vKind < 12) v = g.Chance(0.75) ? 0.0 : VValue(g);
    else if (vKind < 17) v = VValue(g);
    else v = g.Int(0, 20) * 1e-6;
    p.V.push_back(v);
  }

  // Duplicate columns: F alone, or F, X and V together.
  if (p.n >= 2 && g.Chance(0.3)) {
    const int copies = g.Int(1, static_cast<int>(p.n) / 2 + 1);
    for (int r = 0; r < copies; ++r) {
      const std::size_t dst = static_cast<std::size_t>(g.Int(1, static_cast<int>(p.n) - 1));
      const std::size_t src = static_cast<std::size_t>(g.Int(0, static_cast<int>(dst) - 1));
      for (std::size_t t = 0; t < p.fdim; ++t) p.F[dst * p.fdim + t] = p.F[src * p.fdim + t];
      if (g.Chance(0.5)) {
        for (std::size_t t = 0; t < p.xdim; ++t) p.X[dst * p.xdim + t] = p.X[src * p.xdim + t];
        p.V[dst] = p.V[src];
      }
    }
  }

  // Now and then NaN, infinities and negative zero in F and X.
  if (g.Chance(0.12)) {
    testgen::Sprinkle(g, p.F, 0.06);
    testgen::Sprinkle(g, p.X, 0.06);
  }

  ShapeV(g, c, {0.0, kNaN, 1e-5, -1.0, 2.0});
  c.N = velkor ? PickN(g, p.n) : 0.0;
  return c;
}

// A large population, n up to 3000, FDim 2 or 3, V mostly 0: ranking and
// density run on big fronts, or on many fronts.
Case LargeCase(uint64_t seed, bool velkor) {
  Gen g(seed);
  Case c;
  Population& p = c.p;
  static const std::vector<int> sizes = {150, 400, 700, 1000, 1500, 2000, 2500, 3000};
  p.n = static_cast<std::size_t>(g.Chance(0.5) ? g.Pick(sizes) : g.Int(100, 3000));
  p.fdim = static_cast<std::size_t>(g.Int(2, 3));
  p.xdim = static_cast<std::size_t>(g.Int(0, 2));
  const int shape = g.Int(0, 7);
  const int L = static_cast<int>(p.n);
  const double pi = 3.14159265358979323846;
  for (std::size_t i = 0; i < p.n; ++i) {
    double f[3] = {0, 0, 0};
    switch (shape) {
      case 0: {  // a line, integer steps, duplicates likely: one front
        const int a = g.Int(0, L);
        f[0] = a, f[1] = L - a, f[2] = 0;
        break;
      }
      case 1: {  // a simplex (a line for two objectives), integer grid: one front
        const int K = 80;
        const int a = g.Int(0, K), b = g.Int(0, K - a);
        f[0] = a, f[1] = p.fdim == 3 ? b : K - a, f[2] = K - a - b;
        break;
      }
      case 2: {  // a quarter circle or sphere octant: one front, no ties
        const double th = g.Real(0.0, pi / 2), ph = g.Real(0.0, pi / 2);
        f[0] = std::cos(th) * (p.fdim == 3 ? std::sin(ph) : 1.0);
        f[1] = std::sin(th) * (p.fdim == 3 ? std::sin(ph) : 1.0);
        f[2] = std::cos(ph);
        break;
      }
      case 3:  // small integer grid: many fronts and many ties
        f[0] = g.Int(0, 25), f[1] = g.Int(0, 25), f[2] = g.Int(0, 25);
        break;
      case 4:  // uniform reals: many fronts
        f[0] = g.Real(0, 1), f[1] = g.Real(0, 1), f[2] = g.Real(0, 1);
        break;
      case 5: {  // a line with micro-unit jitter: the tolerance decides
        const int a = g.Int(0, L / 4);
        f[0] = a + g.Int(-15, 15) * 1e-6, f[1] = L / 4 - a + g.Int(-15, 15) * 1e-6, f[2] = g.Int(-15, 15) * 1e-6;
        break;
      }
      case 6: {  // a noisy diagonal: very many fronts
        const int a = g.Int(0, L);
        f[0] = a + g.Int(0, 3), f[1] = a + g.Int(0, 3), f[2] = a;
        break;
      }
      default: {  // a few concentric arcs: a handful of large fronts
        const double th = g.Real(0.0, pi / 2), r = 1.0 + g.Int(0, 3);
        f[0] = r * std::cos(th), f[1] = r * std::sin(th), f[2] = r;
        break;
      }
    }
    for (std::size_t t = 0; t < p.fdim; ++t) p.F.push_back(f[t]);
    for (std::size_t t = 0; t < p.xdim; ++t) p.X.push_back(static_cast<double>(i) + 0.5 * static_cast<double>(t));
    p.V.push_back(g.Chance(0.95) ? 0.0 : VValue(g));
  }
  if (g.Chance(0.2)) testgen::Sprinkle(g, p.F, 0.001);
  ShapeV(g, c, {0.0});
  if (velkor) {
    const int kind = g.Int(0, 3);
    c.N = kind == 0 ? static_cast<double>(g.Int(0, 20)) : kind == 1 ? static_cast<double>(L / 2) + 0.5
                                                                    : static_cast<double>(g.Int(0, L));
  }
  return c;
}

// A population with many objectives: FDim 5 to 16 or 20 (every count the
// dominance kernel treats separately, and generic ones), n up to 200 so that
// several 64-solution words are in play. Solutions lie near a few centres and
// differ from theirs in some objectives by steps around the tolerance or larger,
// so that dominance, ties and tolerance cases stay common however many
// objectives there are.
Case WideCase(uint64_t seed, bool velkor) {
  Gen g(seed);
  Case c;
  Population& p = c.p;
  static const std::vector<int> dims = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20};
  p.fdim = static_cast<std::size_t>(g.Pick(dims));
  p.xdim = static_cast<std::size_t>(g.Int(0, 2));
  const int nKind = g.Int(0, 9);
  p.n = static_cast<std::size_t>(nKind < 2 ? g.Int(0, 8) : nKind < 7 ? g.Int(9, 80) : g.Int(81, 200));
  testgen::Centres centres;
  centres.count = g.Int(1, 4);
  centres.steps = {-1.0, -0.5, -2e-5, -1e-5, -4e-6, 4e-6, 1e-5, 2e-5, 0.5, 1.0};
  centres.moved = g.Pick(std::vector<double>{0.05, 0.2, 0.5});
  p.F = testgen::NearCentres(g, p.n, p.fdim, centres);
  for (std::size_t i = 0; i < p.n; ++i) {
    for (std::size_t t = 0; t < p.xdim; ++t) p.X.push_back(static_cast<double>(i) + 0.25 * static_cast<double>(t));
    p.V.push_back(g.Chance(0.85) ? 0.0 : VValue(g));
  }
  if (g.Chance(0.1)) testgen::Sprinkle(g, p.F, 0.01);
  ShapeV(g, c, {0.0, 1e-5, 2.0});
  c.N = velkor ? PickN(g, p.n) : 0.0;
  return c;
}

// A population where the tolerance makes cycles, so that fronts are taken by the
// fewest unranked dominators rather than by none: every solution within the
// tolerance of every other (objectives a few micro-units apart), a grid of steps of
// exactly the tolerance, steps at exactly the tolerance from values where the sum
// rounds, or such clusters beside ordinary solutions. n up to 1500, FDim 1 to 4.
Case CycleCase(uint64_t seed, bool velkor) {
  Gen g(seed);
  Case c;
  Population& p = c.p;
  static const std::vector<int> sizes = {2, 3, 5, 64, 65, 130, 400, 1000, 1500};
  p.n = static_cast<std::size_t>(g.Chance(0.4) ? g.Pick(sizes) : g.Int(6, 1500));
  p.fdim = static_cast<std::size_t>(g.Int(1, 4));
  p.xdim = static_cast<std::size_t>(g.Int(0, 2));
  static const std::vector<double> bases = {0.0, 0.1, 0.5, 1.0, 3.0, 1e3};
  const double base = g.Pick(bases);
  const int shape = g.Int(0, 3);
  const int steps = g.Int(1, 6);
  for (std::size_t i = 0; i < p.n; ++i) {
    // One in four solutions of the mixed shape lies away from the cluster.
    const bool apart = shape == 3 && g.Chance(0.25);
    for (std::size_t t = 0; t < p.fdim; ++t) {
      double f = 0.0;
      if (apart) {
        f = base + g.Real(0.0, 1.0);
      } else if (shape == 0 || shape == 3) {
        f = base + g.Real(0.0, 9e-6);  // all within the tolerance of each other
      } else if (shape == 1) {
        f = base + g.Int(0, steps) * 1e-5;  // a grid of tolerance steps
      } else {
        f = base + g.Int(0, steps) * 1e-5 + g.Int(-1, 1) * 1e-6;  // at and about the tolerance
      }
      p.F.push_back(f);
    }
    for (std::size_t t = 0; t < p.xdim; ++t) p.X.push_back(static_cast<double>(i) + 0.5 * static_cast<double>(t));
    p.V.push_back(g.Chance(0.9) ? 0.0 : VValue(g));
  }
  if (g.Chance(0.1)) {
    for (double& f : p.F)
      if (g.Chance(0.005)) f = UnusualValue(g);
  }
  ShapeV(g, c, {0.0});
  if (velkor) {
    const int L = static_cast<int>(p.n);
    const int kind = g.Int(0, 3);
    c.N = kind == 0 ? static_cast<double>(g.Int(0, 3)) : kind == 1 ? static_cast<double>(L / 2)
                                                                   : static_cast<double>(g.Int(0, L));
  }
  return c;
}

// ---------------------------------------------------------------------------
// Calls, comparison and dumps

testhost::ArrayPtr VArray(const Case& c) { return testhost::Matrix(c.vRows, c.vCols, c.p.V); }

// The warnings that the plain model of the warning rules gives for the case.
std::vector<std::string> ModelWarnings(const Case& c, bool velkor) {
  warningmodel::Shapes s;
  s.fRows = c.p.fdim, s.fCols = c.p.n, s.xRows = c.p.xdim, s.xCols = c.p.n, s.vRows = c.vRows, s.vCols = c.vCols;
  s.failedFeasible = warningmodel::FailedFeasible(velkor, c.p.F.data(), c.p.fdim, c.p.n, c.p.V.data());
  s.nanViolation = warningmodel::NaNViolation(c.p.V.data(), c.p.n);
  return warningmodel::Warnings(velkor ? "Velkor" : "Quastel", s);
}

// The model's whole outcome: the outputs and the warnings.
Outcome Model(const Case& c, bool velkor) {
  Outcome o = velkor ? ModelVelkor(c.p, c.N) : ModelQuastel(c.p);
  o.warnings = ModelWarnings(c, velkor);
  return o;
}

// The calls expect the warnings that the model gives; any other warning fails the
// test, and testio::OutcomeDifference compares the two lists.
Outcome RunQuastel(const Case& c) {
  auto F = testhost::Matrix(c.p.fdim, c.p.n, c.p.F);
  auto X = testhost::Matrix(c.p.xdim, c.p.n, c.p.X);
  auto V = VArray(c);
  const testhost::ExpectWarnings expected(ModelWarnings(c, false));
  auto r = Quastel().Call(3, {F.get(), X.get(), V.get()});
  return testio::ReadOutcome(r);
}

Outcome RunVelkor(const Case& c) {
  auto F = testhost::Matrix(c.p.fdim, c.p.n, c.p.F);
  auto X = testhost::Matrix(c.p.xdim, c.p.n, c.p.X);
  auto V = VArray(c);
  auto N = testhost::Scalar(c.N);
  const testhost::ExpectWarnings expected(ModelWarnings(c, true));
  auto r = Velkor().Call(3, {F.get(), X.get(), V.get(), N.get()});
  return testio::ReadOutcome(r);
}

std::string Num(double v) {
  char buf[64];
  if (std::isnan(v)) {
    std::snprintf(buf, sizeof buf, "NaN(0x%016" PRIx64 ")", testio::Bits(v));
  } else if (std::isinf(v)) {
    std::snprintf(buf, sizeof buf, v > 0 ? "Inf" : "-Inf");
  } else if (v == 0 && std::signbit(v)) {
    std::snprintf(buf, sizeof buf, "-0");
  } else {
    std::snprintf(buf, sizeof buf, "%.17g", v);
  }
  return buf;
}

// A matrix as rows separated by ';', MATLAB style.
std::string Matrix(const std::vector<double>& data, std::size_t rows, std::size_t cols) {
  std::string s = "[";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) s += "; ";
    for (std::size_t c = 0; c < cols; ++c) {
      if (c > 0) s += ' ';
      const std::size_t at = r + c * rows;
      s += at < data.size() ? Num(data[at]) : "?";
    }
  }
  return s + "]";
}

std::string Dump(const Case& c, bool velkor) {
  const Population& p = c.p;
  std::ostringstream os;
  os << "  n=" << p.n << " fdim=" << p.fdim << " xdim=" << p.xdim << " V is " << c.vRows << "x" << c.vCols;
  if (velkor) os << " N=" << Num(c.N);
  os << "\n";
  if (p.n > 60) return os.str() + "  (population too large to print; rerun with DIFF_CASE)\n";
  os << "  F = " << Matrix(p.F, p.fdim, p.n) << "\n";
  os << "  X = " << Matrix(p.X, p.xdim, p.n) << "\n";
  os << "  V = " << Matrix(p.V, c.vRows, c.vCols) << "\n";
  return os.str();
}

std::string DumpOutcome(const char* who, const Outcome& o) {
  std::ostringstream os;
  os << "  " << who << ": ";
  if (o.failed) return os.str() + "error \"" + o.error + "\"\n";
  os << "F2 " << o.f2Rows << "x" << o.f2Cols << " X2 " << o.x2Rows << "x" << o.x2Cols << " V2 " << o.v2Rows << "x"
     << o.v2Cols << "\n";
  if (o.f2Cols <= 60) {
    os << "    F2 = " << Matrix(o.F2, o.f2Rows, o.f2Cols) << "\n";
    os << "    X2 = " << Matrix(o.X2, o.x2Rows, o.x2Cols) << "\n";
    os << "    V2 = " << Matrix(o.V2, o.v2Rows, o.v2Cols) << "\n";
  }
  return os.str();
}

// Runs the module and the model on each case; reports the first few mismatches.
template <class MakeCase>
void Compare(const char* kind, bool velkor, long count, uint64_t salt, MakeCase make) {
  const uint64_t base = BaseSeed();
  long mismatches = 0, ran = 0;
  for (long index : CaseIndices(count)) {
    const uint64_t seed = SplitMix(base ^ SplitMix(salt + static_cast<uint64_t>(index)));
    const Case c = make(seed, velkor);
    const Outcome got = velkor ? RunVelkor(c) : RunQuastel(c);
    const Outcome want = Model(c, velkor);
    ++ran;
    const std::string diff = testio::OutcomeDifference(got, want);
    if (diff.empty()) continue;
    if (++mismatches <= 5) {
      ADD_FAILURE() << kind << " case " << index << " (DIFF_SEED=0x" << std::hex << base << std::dec
                    << " DIFF_CASE=" << index << "): " << diff << "\n"
                    << Dump(c, velkor) << DumpOutcome("module", got) << DumpOutcome("model", want);
    }
  }
  EXPECT_EQ(mismatches, 0) << kind << ": " << mismatches << " of " << ran << " cases differ";
}

long SmallCount() { return EnvLong("DIFF_CASES", 4000); }
long LargeCount() { return EnvLong("DIFF_LARGE_CASES", 40); }
long WideCount() { return EnvLong("DIFF_WIDE_CASES", 600); }
long CycleCount() { return EnvLong("DIFF_CYCLE_CASES", 120); }

}  // namespace

// ---------------------------------------------------------------------------
// Module against model

TEST(Differential, QuastelRandom) { Compare("Quastel", false, SmallCount(), 0x1000000, SmallCase); }

TEST(Differential, VelkorRandom) { Compare("Velkor", true, SmallCount(), 0x2000000, SmallCase); }

TEST(Differential, QuastelLarge) { Compare("Quastel large", false, LargeCount(), 0x3000000, LargeCase); }

TEST(Differential, VelkorLarge) { Compare("Velkor large", true, LargeCount(), 0x4000000, LargeCase); }

TEST(Differential, QuastelWide) { Compare("Quastel wide", false, WideCount(), 0x6000000, WideCase); }

TEST(Differential, VelkorWide) { Compare("Velkor wide", true, WideCount(), 0x7000000, WideCase); }

// Every shape of F, X and V with sizes 0 to 3, for both modules: the warnings
// and the error of each call are those of the plain model of the warning rules.
TEST(Differential, WarningsOfEveryShape) {
  if (EnvLong("DIFF_CASE", -1) >= 0) GTEST_SKIP() << "single-case run";
  long calls = 0;
  for (bool velkor : {false, true}) {
    const char* module = velkor ? "Velkor" : "Quastel";
    for (std::size_t shape = 0; shape < 4096; ++shape) {
      warningmodel::Shapes s;
      std::size_t k = shape;
      for (std::size_t* size : {&s.fRows, &s.fCols, &s.xRows, &s.xCols, &s.vRows, &s.vCols}) {
        *size = k % 4;
        k /= 4;
      }
      const warningmodel::Checks checks = s.xCols != s.fCols ? warningmodel::Checks::ColumnMismatch
                                          : s.vRows * s.vCols < s.fCols ? warningmodel::Checks::OtherError
                                                                         : warningmodel::Checks::Pass;
      const std::vector<std::string> want = warningmodel::Warnings(module, s, checks);
      auto F = testhost::Matrix(s.fRows, s.fCols, std::vector<double>(s.fRows * s.fCols, 0.5));
      auto X = testhost::Matrix(s.xRows, s.xCols, std::vector<double>(s.xRows * s.xCols, 1.0));
      auto V = testhost::Matrix(s.vRows, s.vCols, std::vector<double>(s.vRows * s.vCols, 0.0));
      auto N = testhost::Scalar(1);
      const testhost::ExpectWarnings expected(want);
      testhost::CallResult r = velkor ? Velkor().Call(3, {F.get(), X.get(), V.get(), N.get()})
                                      : Quastel().Call(3, {F.get(), X.get(), V.get()});
      ++calls;
      std::vector<std::string> got;
      for (const testhost::Warning& w : r.warnings) got.push_back(w.identifier);
      const std::string where = std::string(module) + " F " + std::to_string(s.fRows) + "x" +
                                std::to_string(s.fCols) + ", X " + std::to_string(s.xRows) + "x" +
                                std::to_string(s.xCols) + ", V " + std::to_string(s.vRows) + "x" +
                                std::to_string(s.vCols);
      EXPECT_EQ(got, want) << where;
      EXPECT_EQ(r.failed, checks != warningmodel::Checks::Pass) << where << ": " << r.error;
      if (checks == warningmodel::Checks::ColumnMismatch) {
        EXPECT_EQ(r.error, "Input F and X must have the same number.") << where;
      }
    }
  }
  EXPECT_EQ(calls, 8192);
}

TEST(Differential, QuastelCycles) { Compare("Quastel cycles", false, CycleCount(), 0x8000000, CycleCase); }

TEST(Differential, VelkorCycles) { Compare("Velkor cycles", true, CycleCount(), 0x9000000, CycleCase); }

// One module instance, called again and again with sizes going up and down:
// a case repeated after larger and smaller calls gives the same outcome.
TEST(Differential, RepeatedCalls) {
  if (EnvLong("DIFF_CASE", -1) >= 0) GTEST_SKIP() << "single-case run";
  const uint64_t base = BaseSeed();
  std::vector<Case> cases;
  for (uint64_t i = 0; i < 24; ++i) {
    const uint64_t seed = SplitMix(base ^ SplitMix(0x5000000 + i));
    cases.push_back(i % 6 == 5 ? LargeCase(seed, true) : SmallCase(seed, true));
  }
  std::vector<Outcome> firstQuastel, firstVelkor;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t j = 0; j < cases.size(); ++j) {
      // Visit in a different order each round so each case follows other sizes.
      const std::size_t i = round == 1 ? cases.size() - 1 - j : round == 2 ? (j * 7) % cases.size() : j;
      const Case& c = cases[i];
      const Outcome q = RunQuastel(c);
      const Outcome v = RunVelkor(c);
      if (round == 0) {
        firstQuastel.push_back(q);
        firstVelkor.push_back(v);
        EXPECT_EQ(testio::OutcomeDifference(q, Model(c, false)), "") << "case " << i << "\n" << Dump(c, false);
        EXPECT_EQ(testio::OutcomeDifference(v, Model(c, true)), "") << "case " << i << "\n" << Dump(c, true);
      } else {
        EXPECT_EQ(testio::OutcomeDifference(q, firstQuastel[i]), "") << "round " << round << " case " << i << "\n" << Dump(c, false);
        EXPECT_EQ(testio::OutcomeDifference(v, firstVelkor[i]), "") << "round " << round << " case " << i << "\n" << Dump(c, true);
      }
    }
  }
}

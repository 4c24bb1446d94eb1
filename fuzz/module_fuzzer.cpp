// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target for one module file, loaded through the test host as MATLAB
// loads it. Built twice: FUZZ_VELKOR=1 for Velkor, FUZZ_VELKOR=0 for Quastel. With
// FUZZ_SHOW_CALLS set in the environment, each call is printed before it is made
// (fuzz/README.md says how the bytes of an input become the call).
//
// The bytes choose the argument counts, and for every input its class, shape and
// values (small populations, values from a palette that hits the feasibility
// threshold, the dominance tolerance, ties, NaN, infinities and negative zero, and
// now and then raw bits). Every call is checked against what must hold whatever the
// population:
//   - the call either raises exactly the message that the first failing check
//     gives, or returns, when every check passes;
//   - a rejected call writes no output slot, creates no array and reads no data of
//     an input without data (huge sizes are given as data-less arrays);
//   - a returned call fills the three slots with FDim x S, XDim x S and 1 x S
//     matrices, S = min(fix(N), NData) for Velkor and S <= NData for Quastel;
//   - Velkor returns F and X columns of the input, each at most as often as given,
//     and V values of the input likewise;
//   - Quastel returns a subsequence of the input solutions in input order, none
//     with V above 1e-5 or NaN, and keeps every solution with V <= 1e-5 that no
//     other solution with V <= 1e-5 removes in the pairwise order (a NaN V is
//     infeasible and removes nothing);
//   - both outputs equal the plain model's bit for bit;
//   - the call gives the warnings of the plain model of the warning rules;
//   - the same call made again gives the same bits and warnings, and no host
//     array outlives the outputs.
// Any violation aborts, so that libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "models/dominance_rule.h"
#include "models/filter_model.h"
#include "models/select_model.h"
#include "models/warning_model.h"
#include "module_io.h"
#include "test_host.h"

#ifndef FUZZ_VELKOR
#error "FUZZ_VELKOR must be 0 or 1"
#endif

namespace {

using testhost::ArrayPtr;
using testhost::ClassId;

constexpr bool kVelkor = FUZZ_VELKOR != 0;
constexpr int kInputs = kVelkor ? 4 : 3;
constexpr std::size_t kMaxRows = 6;
constexpr std::size_t kMaxCols = 64;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

const testhost::Module& Loaded() {
  // Loaded once and kept: unloading would take the coverage counters with it.
  static const testhost::Module* m = new testhost::Module(kVelkor ? VELKOR_MODULE : QUASTEL_MODULE);
  return *m;
}

// One input as the fuzzer made it, with what the checks need to know about it.
struct Input {
  ArrayPtr array;
  std::size_t m = 0, n = 0;
  bool realDouble = true;
  bool isVirtual = false;
};

double PaletteValue(FuzzedDataProvider& d) {
  static const double palette[] = {0.0,
                                   1.0,
                                   -1.0,
                                   2.0,
                                   3.0,
                                   0.5,
                                   1e-5,
                                   std::nextafter(1e-5, 1.0),
                                   5e-6,
                                   1e-6,
                                   -1e-6,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   -0.0,
                                   1e10,
                                   1e-10,
                                   2e-6,
                                   9e-6,
                                   1.000009};
  const unsigned k = d.ConsumeIntegralInRange<unsigned>(0, 31);
  if (k < sizeof palette / sizeof palette[0]) return palette[k];
  if (k < 28) return static_cast<double>(d.ConsumeIntegralInRange<int>(-3, 12));
  if (k < 30) return d.ConsumeIntegralInRange<int>(0, 20) * 1e-6;
  double raw;
  const uint64_t bits = d.ConsumeIntegral<uint64_t>();
  std::memcpy(&raw, &bits, sizeof raw);
  return raw;
}

Input RealMatrix(FuzzedDataProvider& d, std::size_t m, std::size_t n) {
  std::vector<double> v(m * n);
  for (double& x : v) x = PaletteValue(d);
  Input in;
  in.m = m, in.n = n;
  in.array = testhost::Matrix(m, n, std::move(v));
  return in;
}

// Sizes beyond the 32-bit limits, for a data-less array.
void HugeShape(FuzzedDataProvider& d, std::size_t& m, std::size_t& n) {
  const std::size_t big[] = {std::size_t{1} << 31,       (std::size_t{1} << 31) + 1, (std::size_t{1} << 32),
                             (std::size_t{1} << 32) + 3, std::size_t{1} << 40,       SIZE_MAX};
  const std::size_t pick = big[d.ConsumeIntegralInRange<unsigned>(0, 5)];
  switch (d.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: m = pick; break;
    case 1: n = pick; break;
    case 2: m = 65536, n = 32769; break;  // just over 2^31 elements
    default: m = pick, n = pick; break;
  }
}

Input MakeInput(FuzzedDataProvider& d, int slot, std::size_t n) {
  const unsigned kind = d.ConsumeIntegralInRange<unsigned>(0, 31);
  std::size_t m = 0, cols = n;
  switch (slot) {
    case 0: m = d.ConsumeIntegralInRange<std::size_t>(0, kMaxRows); break;
    case 1:
      m = d.ConsumeIntegralInRange<std::size_t>(0, 4);
      if (d.ConsumeIntegralInRange<unsigned>(0, 15) == 0) cols = d.ConsumeIntegralInRange<std::size_t>(0, kMaxCols);
      break;
    case 2: {
      // V: a row, a column or a matrix, sometimes shorter or longer than NData.
      std::size_t len = n;
      const unsigned l = d.ConsumeIntegralInRange<unsigned>(0, 15);
      if (l == 0 && n > 0) len = n - 1 - d.ConsumeIntegralInRange<std::size_t>(0, n - 1);
      if (l == 1) len = n + d.ConsumeIntegralInRange<std::size_t>(1, 5);
      const unsigned shape = d.ConsumeIntegralInRange<unsigned>(0, 3);
      if (shape == 1) m = len, cols = 1;
      else if (shape == 2 && len % 2 == 0 && len > 0) m = 2, cols = len / 2;
      else m = 1, cols = len;
      break;
    }
    default: {
      // N: usually a scalar; sometimes empty or a matrix.
      const unsigned s = d.ConsumeIntegralInRange<unsigned>(0, 15);
      m = 1, cols = 1;
      if (s == 0) m = 0, cols = 0;
      if (s == 1) m = 1, cols = 0;
      if (s == 2) m = 2, cols = 2;
      break;
    }
  }
  if (kind == 0) {
    static const ClassId classes[] = {ClassId::Single, ClassId::Int32,  ClassId::Logical, ClassId::Char,
                                      ClassId::Cell,   ClassId::Struct, ClassId::Double};
    const unsigned c = d.ConsumeIntegralInRange<unsigned>(0, 8);
    const bool complex = c == 6 || c == 8;
    const bool sparse = c == 7 || c == 8;
    Input in;
    in.m = m, in.n = cols;
    in.realDouble = false;
    in.array = testhost::OfClass(m, cols, classes[c < 6 ? c : 6], complex, sparse);
    return in;
  }
  if (kind == 1 && slot < 2) {
    HugeShape(d, m, cols);
    Input in;
    in.m = m, in.n = cols;
    in.isVirtual = true;
    in.array = testhost::Virtual(m, cols);
    return in;
  }
  if (slot == 3 && kind < 12) {
    // N from values that sit on its limits, or relative to the population size.
    const double nd = static_cast<double>(n);
    const double choices[] = {0,     1,    2.9,          -0.7,          nd / 2,        nd - 1,
                              nd,    nd + 1, 2147483647.0, 2147483647.9, 2147483648.0, -1,
                              -0.0,  std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 1e300};
    std::vector<double> v(m * cols);
    for (double& x : v) x = choices[d.ConsumeIntegralInRange<unsigned>(0, 15)];
    Input in;
    in.m = m, in.n = cols;
    in.array = testhost::Matrix(m, cols, std::move(v));
    return in;
  }
  return RealMatrix(d, m, cols);
}

constexpr std::size_t kMaxCount = (std::size_t{1} << 31) - 1;
constexpr std::size_t kMaxElements = std::size_t{1} << 31;

bool TooLarge(const Input& a) {
  if (a.m > kMaxCount || a.n > kMaxCount) return true;
  return a.m != 0 && a.n > kMaxElements / a.m;
}

// The message of the first check that fails, or empty when all pass.
std::string Expected(int nlhs, const std::vector<Input>& in) {
  if (static_cast<int>(in.size()) != kInputs) return kVelkor ? "Four input required." : "Three input required.";
  if (nlhs != 3) return "Three output arguments";
  const int32_t ndata = static_cast<int32_t>(in[0].n);
  if (static_cast<int64_t>(in[1].n) != static_cast<int64_t>(ndata)) return "Input F and X must have the same number.";
  if (!in[0].realDouble) return "Input F must be a real double array.";
  if (!in[1].realDouble) return "Input X must be a real double array.";
  if (!in[2].realDouble) return "Input V must be a real double array.";
  if (TooLarge(in[0])) return "Input F is too large for 32-bit sizes.";
  if (TooLarge(in[1])) return "Input X is too large for 32-bit sizes.";
  if (in[2].m * in[2].n < static_cast<std::size_t>(ndata))
    return "Input V must have at least one value per column of F.";
  if (kVelkor) {
    if (!in[3].realDouble) return "Input N must be a real double array.";
    const auto& N = testhost::Get(in[3].array.get());
    const char* bad = "Input N must be a finite number with 0 <= fix(N) < 2^31.";
    if (N.m * N.n == 0) return bad;
    const double t = std::trunc(N.data[0]);
    if (!(t >= 0.0 && t < 2147483648.0)) return bad;
  }
  return "";
}

// The warnings that the plain model of the warning rules gives for these inputs,
// given the error that the call must raise (empty: none).
std::vector<std::string> ExpectedWarnings(const std::vector<Input>& in, const std::string& error) {
  if (static_cast<int>(in.size()) != kInputs) return {};
  warningmodel::Shapes s;
  s.fRows = in[0].m, s.fCols = in[0].n, s.xRows = in[1].m, s.xCols = in[1].n, s.vRows = in[2].m, s.vCols = in[2].n;
  const warningmodel::Checks checks = error.empty()                                         ? warningmodel::Checks::Pass
                                      : error == "Input F and X must have the same number." ? warningmodel::Checks::ColumnMismatch
                                                                                            : warningmodel::Checks::OtherError;
  if (checks == warningmodel::Checks::Pass && !in[0].isVirtual && in[0].m * in[0].n > 0) {
    const auto& F = testhost::Get(in[0].array.get());
    const auto& V = testhost::Get(in[2].array.get());
    s.failedFeasible = warningmodel::FailedFeasible(kVelkor, F.data.data(), in[0].m, in[0].n, V.data.data());
  }
  if (checks == warningmodel::Checks::Pass && !in[2].isVirtual)
    s.nanViolation = warningmodel::NaNViolation(testhost::Get(in[2].array.get()).data.data(), in[0].n);
  return warningmodel::Warnings(kVelkor ? "Velkor" : "Quastel", s, checks);
}

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::vector<uint64_t> Column(const std::vector<double>& data, std::size_t rows, std::size_t c) {
  std::vector<uint64_t> col(rows);
  for (std::size_t r = 0; r < rows; ++r) col[r] = Bits(data[c * rows + r]);
  return col;
}

// Dominance of column a over column b of F (dim rows), by the models' rule.
int Dominate(const std::vector<double>& F, std::size_t dim, std::size_t a, std::size_t b) {
  return models::Dominate(F.data() + a * dim, F.data() + b * dim, static_cast<int32_t>(dim));
}

// A feasible V for Quastel: at most 1e-5; a NaN is not.
bool Feasible(double v) { return v <= 1e-5; }

// The population of an accepted call, as the models take it.
testio::Population PopulationOf(const std::vector<Input>& in) {
  const auto& F = testhost::Get(in[0].array.get());
  const auto& X = testhost::Get(in[1].array.get());
  const auto& V = testhost::Get(in[2].array.get());
  testio::Population p;
  p.fdim = F.m, p.xdim = X.m, p.n = F.n;
  p.F = F.data, p.X = X.data;
  p.V.assign(V.data.begin(), V.data.begin() + static_cast<std::ptrdiff_t>(F.n));
  return p;
}

// The model's outcome, with the warnings the call must give, against the call's.
void ExpectModel(const testio::Outcome& o, testio::Outcome want, const std::vector<std::string>& warnings) {
  want.warnings = warnings;
  const std::string diff = testio::OutcomeDifference(o, want);
  if (!diff.empty()) Fail("the outcome differs from the plain model's: " + diff);
}

[[maybe_unused]] void CheckVelkor(const std::vector<Input>& in, const testio::Outcome& o) {
  const auto& F = testhost::Get(in[0].array.get());
  const auto& X = testhost::Get(in[1].array.get());
  const auto& V = testhost::Get(in[2].array.get());
  const auto& N = testhost::Get(in[3].array.get());
  const std::size_t n = F.n;
  const double t = std::trunc(N.data[0]);
  const std::size_t want = t < static_cast<double>(n) ? static_cast<std::size_t>(t) : n;
  if (o.v2Cols != want) Fail("Velkor returned " + std::to_string(o.v2Cols) + " solutions, not " + std::to_string(want));
  // Each returned F and X column pair is an input pair, at most as often as given.
  std::map<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>, long> pairs;
  std::map<uint64_t, long> values;
  for (std::size_t i = 0; i < n; ++i) {
    ++pairs[{Column(F.data, F.m, i), Column(X.data, X.m, i)}];
    ++values[Bits(V.data[i])];
  }
  for (std::size_t c = 0; c < want; ++c) {
    if (--pairs[{Column(o.F2, F.m, c), Column(o.X2, X.m, c)}] < 0) Fail("Velkor output column is not an input solution");
    if (--values[Bits(o.V2[c])] < 0) Fail("Velkor output V value is not an input V value");
  }
}

[[maybe_unused]] void CheckQuastel(const std::vector<Input>& in, const testio::Outcome& o) {
  const auto& F = testhost::Get(in[0].array.get());
  const auto& X = testhost::Get(in[1].array.get());
  const auto& V = testhost::Get(in[2].array.get());
  const std::size_t n = F.n, fdim = F.m, xdim = X.m;
  const std::size_t s = o.v2Cols;
  if (s > n) Fail("Quastel returned more solutions than given");
  auto same = [&](std::size_t c, std::size_t i) {
    return Column(o.F2, fdim, c) == Column(F.data, fdim, i) && Column(o.X2, xdim, c) == Column(X.data, xdim, i) &&
           Bits(o.V2[c]) == Bits(V.data[i]);
  };
  // Whether column c of data (fdim rows) holds a NaN objective: never returned.
  auto failed = [&](const std::vector<double>& data, std::size_t c) {
    for (std::size_t t = 0; t < fdim; ++t)
      if (std::isnan(data[c * fdim + t])) return true;
    return false;
  };
  // A subsequence of the input, in input order.
  std::size_t i = 0;
  for (std::size_t c = 0; c < s; ++c) {
    if (!Feasible(o.V2[c])) Fail("Quastel returned a solution with V above 1e-5 or NaN");
    if (failed(o.F2, c)) Fail("Quastel returned a solution with a NaN objective");
    while (i < n && !same(c, i)) ++i;
    if (i == n) Fail("Quastel output is not a subsequence of the input in input order");
    ++i;
  }
  // Solutions that nothing can remove must be there.
  for (std::size_t k = 0; k < n; ++k) {
    if (!Feasible(V.data[k]) || failed(F.data, k)) continue;
    bool removable = false;
    for (std::size_t j = 0; j < n && !removable; ++j) {
      if (j == k || !Feasible(V.data[j])) continue;
      removable = j < k ? Dominate(F.data, fdim, j, k) == 1 : Dominate(F.data, fdim, k, j) == -1;
    }
    if (removable) continue;
    bool found = false;
    for (std::size_t c = 0; c < s && !found; ++c) found = same(c, k);
    if (!found) Fail("Quastel dropped solution " + std::to_string(k) + ", which no solution dominates");
  }
}

// The call, in words: the module, each input's size, class and values
// (column-major), and the output count.
std::string Describe(int nlhs, const std::vector<Input>& in) {
  static const char* const classes[] = {"double", "single", "int32", "logical", "char", "cell", "struct"};
  std::string text = kVelkor ? "Velkor(" : "Quastel(";
  for (std::size_t i = 0; i < in.size(); ++i) {
    const testhost::Array& a = testhost::Get(in[i].array.get());
    char head[128];
    std::snprintf(head, sizeof head, "%s%zux%zu %s%s%s", i > 0 ? ", " : "", a.m, a.n, a.complex ? "complex " : "",
                  a.sparse ? "sparse " : "", classes[static_cast<int>(a.cls)]);
    text += head;
    if (a.isVirtual) {
      text += " without data";
    } else if (in[i].realDouble) {
      text += " [";
      for (std::size_t k = 0; k < a.data.size(); ++k) {
        char value[32];
        std::snprintf(value, sizeof value, "%s%.17g", k > 0 ? " " : "", a.data[k]);
        text += value;
      }
      text += "]";
    }
  }
  return text + ") with " + std::to_string(nlhs) + " outputs";
}

struct Run {
  bool raised = false;
  std::string message;
  std::vector<std::string> warnings;
  testio::Outcome outcome;
  bool slotsEmpty = true;
};

Run Call(int nlhs, const std::vector<Input>& in) {
  std::vector<const mxArray*> args;
  for (const Input& a : in) args.push_back(a.array.get());
  const long before = testhost::LiveArrays();
  testhost::CallLog().clear();
  testhost::WarningLog().clear();
  Run run;
  testhost::CallResult r;
  try {
    r = Loaded().Call(nlhs, args);
  } catch (const std::bad_alloc&) {
    Fail("out of memory on a small population");
  } catch (const std::exception& e) {
    Fail(std::string("call ended with: ") + e.what());
  }
  run.raised = r.failed;
  run.message = r.error;
  for (const testhost::Warning& w : r.warnings) run.warnings.push_back(w.identifier);
  if (r.failed) {
    for (const auto& slot : r.outputs)
      if (slot) Fail("a rejected call wrote an output slot");
    if (testhost::LiveArrays() != before) Fail("a rejected call created host arrays");
    for (const auto& e : testhost::CallLog())
      if (e == "mxCreateDoubleMatrix_730" || e == "mxGetPr") Fail("a rejected call did " + e + " before the error");
    return run;
  }
  if (r.outputs.size() < 3 || !r.outputs[0] || !r.outputs[1] || !r.outputs[2])
    Fail("a returned call left an output slot empty");
  run.outcome = testio::ReadOutcome(r);
  r.outputs.clear();
  if (testhost::LiveArrays() != before) Fail("host arrays outlived the outputs");
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider d(data, size);
  int nrhs = kInputs, nlhs = 3;
  if (d.ConsumeIntegralInRange<unsigned>(0, 15) == 0) nrhs = d.ConsumeIntegralInRange<int>(0, 6);
  if (d.ConsumeIntegralInRange<unsigned>(0, 15) == 0) nlhs = d.ConsumeIntegralInRange<int>(0, 5);
  const std::size_t n = d.ConsumeIntegralInRange<std::size_t>(0, kMaxCols);
  std::vector<Input> in;
  for (int slot = 0; slot < nrhs; ++slot) {
    if (slot < kInputs) {
      in.push_back(MakeInput(d, slot, n));
    } else {
      Input extra;
      extra.array = testhost::Scalar(1);
      extra.m = extra.n = 1;
      in.push_back(std::move(extra));
    }
  }

  static const bool show = std::getenv("FUZZ_SHOW_CALLS") != nullptr;
  if (show) std::printf("%s\n", Describe(nlhs, in).c_str());

  const std::string expected = Expected(nlhs, in);
  const Run first = Call(nlhs, in);
  if (first.raised != !expected.empty() || first.message != expected)
    Fail("expected " + (expected.empty() ? std::string("success") : "'" + expected + "'") + ", got " +
         (first.raised ? "'" + first.message + "'" : std::string("success")));
  if (first.warnings != ExpectedWarnings(in, expected)) Fail("the warnings differ from the model's");
  if (first.raised) return 0;

  const testio::Outcome& o = first.outcome;
  const std::size_t fdim = in[0].m, xdim = in[1].m;
  if (o.f2Rows != fdim || o.x2Rows != xdim || o.v2Rows != 1) Fail("output row counts");
  if (o.f2Cols != o.v2Cols || o.x2Cols != o.v2Cols) Fail("output column counts differ");
  if constexpr (kVelkor) {
    CheckVelkor(in, o);
    ExpectModel(o, ModelVelkor(PopulationOf(in), testhost::Get(in[3].array.get()).data[0]), first.warnings);
  } else {
    CheckQuastel(in, o);
    ExpectModel(o, ModelQuastel(PopulationOf(in)), first.warnings);
  }

  const Run again = Call(nlhs, in);
  if (again.raised || !testio::OutcomeDifference(again.outcome, o).empty())
    Fail("the same call made again gave another result");
  return 0;
}

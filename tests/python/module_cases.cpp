// SPDX-License-Identifier: BSD-3-Clause
// The MEX modules' side of the Python package's bit tests. Through the test host:
//   module_cases digest FILE        writes the digest calls (testsupport/digest_calls.h)
//   module_cases differential FILE  writes generated populations with unusual values
// each as records of the call and the module's outcome; and
//   module_cases hash FILE          prints the digest of a file of outcomes
// (written by the Python test from the package's results), hashed as the digest
// test hashes the modules' outcomes.
//
// Record (little-endian 64-bit words; doubles by their bits): module (0 Quastel,
// 1 Velkor), fdim, xdim, n, N, F (n * fdim, one solution after another), X
// (n * xdim), the length of V and V, then the outcome. Outcome: failed, the error
// identifier's length and bytes (padded with zeros to whole words), the six output sizes (F2 rows and columns, X2,
// V2), and F2, X2 and V2, each its length and its values.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "digest_calls.h"
#include "generators.h"
#include "module_io.h"

namespace {

struct Writer {
  std::FILE* f;
  void Word(uint64_t w) { std::fwrite(&w, sizeof w, 1, f); }
  void Real(double v) { Word(testio::Bits(v)); }
  void Values(const std::vector<double>& v) {
    Word(v.size());
    for (double x : v) Real(x);
  }
  void Call(int module, const testio::Population& p, double N, const testio::Outcome& o) {
    for (uint64_t w : {uint64_t(module), uint64_t(p.fdim), uint64_t(p.xdim), uint64_t(p.n)}) Word(w);
    Real(N);
    for (double x : p.F) Real(x);
    for (double x : p.X) Real(x);
    Values(p.V);
    Word(o.failed ? 1 : 0);
    Word(o.error.size());
    std::string padded = o.error;
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    std::fwrite(padded.data(), 1, padded.size(), f);
    for (std::size_t s : {o.f2Rows, o.f2Cols, o.x2Rows, o.x2Cols, o.v2Rows, o.v2Cols}) Word(s);
    Values(o.F2);
    Values(o.X2);
    Values(o.V2);
  }
};

struct Reader {
  std::FILE* f;
  bool ok = true;
  uint64_t Word() {
    uint64_t w = 0;
    ok = ok && std::fread(&w, sizeof w, 1, f) == 1;
    return w;
  }
  std::vector<double> Values() {
    std::vector<double> v(static_cast<std::size_t>(Word()));
    for (double& x : v) x = testgen::FromBits(Word());
    return v;
  }
};

// Populations in the styles of the generators, with unusual values sprinkled in
// and V around the feasibility bound, for both modules; N over 0 .. n + 1.
void WriteDifferential(Writer& w) {
  const auto& velkor = testio::LoadedVelkor();
  const auto& quastel = testio::LoadedQuastel();
  testgen::Stream r{0x9e7a11ULL};
  for (int c = 0; c < 400; ++c) {
    const std::size_t n = r.Below(c % 10 == 0 ? 300 : 40);
    const std::size_t fdim = 1 + r.Below(6);
    testio::Population p = testgen::RandomPopulation(r, n, fdim, r.Below(3), static_cast<int>(r.Below(4)));
    testgen::Sprinkle(r, p.F, 0.02);
    for (double& v : p.V)
      if (r.Chance(0.2)) v = testgen::VValue(r);
    w.Call(0, p, 0.0, testio::CallQuastel(quastel, p));
    const double N = static_cast<double>(r.Below(n + 2)) + 0.5 * static_cast<double>(r.Below(2));
    w.Call(1, p, N, testio::CallVelkor(velkor, p, N));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_cases digest|differential|hash FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::FILE* f = std::fopen(argv[2], mode == "hash" ? "rb" : "wb");
  if (f == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  if (mode == "hash") {
    Reader r{f};
    testdigest::Digest d;
    for (;;) {
      testio::Outcome o;
      const uint64_t failed = r.Word();
      if (!r.ok) break;
      o.failed = failed != 0;
      o.error.resize(static_cast<std::size_t>(r.Word()));
      std::string padded((o.error.size() + 7) / 8 * 8, '\0');
      if (!padded.empty()) r.ok = r.ok && std::fread(&padded[0], 1, padded.size(), f) == padded.size();
      o.error.assign(padded, 0, o.error.size());
      for (std::size_t* s : {&o.f2Rows, &o.f2Cols, &o.x2Rows, &o.x2Cols, &o.v2Rows, &o.v2Cols})
        *s = static_cast<std::size_t>(r.Word());
      o.F2 = r.Values();
      o.X2 = r.Values();
      o.V2 = r.Values();
      if (!r.ok) {
        std::fprintf(stderr, "%s: a record ends early\n", argv[2]);
        return 1;
      }
      d.Add(o);
    }
    std::printf("0x%016" PRIx64 "\n", d.h);
  } else if (mode == "digest") {
    Writer w{f};
    const auto& velkor = testio::LoadedVelkor();
    const auto& quastel = testio::LoadedQuastel();
    testdigest::ForEachCall([&](const testio::Population& p) { w.Call(0, p, 0.0, testio::CallQuastel(quastel, p)); },
                            [&](const testio::Population& p, double N) {
                              w.Call(1, p, N, testio::CallVelkor(velkor, p, N));
                            });
  } else if (mode == "differential") {
    Writer w{f};
    WriteDifferential(w);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// SPDX-License-Identifier: BSD-3-Clause
// Runs a file of module calls through the test host and writes every outcome as
// bit patterns, so that another host's results can be compared bit for bit.
//
//   host_reference CALLS OUTCOMES
//
// CALLS holds whitespace-separated tokens: the number of calls, then per call
//   Velkor fdim xdim n vlen N F... X... V...     or
//   Quastel fdim xdim n vlen F... X... V...
// where N and every matrix element are 16-digit hexadecimal bit patterns of
// doubles, the matrices column-major and V a row of vlen values.
//
// OUTCOMES gets one line per call:
//   <module> F2 <rows> <cols> <bits...> X2 <rows> <cols> <bits...> V2 <rows> <cols> <bits...>
// or, for a call that raised an error,
//   <module> error <message>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "module_io.h"

namespace {

double ReadBits(std::istream& in) {
  std::string token;
  if (!(in >> token) || token.size() != 16) throw std::runtime_error("bad bit pattern: " + token);
  const uint64_t bits = std::stoull(token, nullptr, 16);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::vector<double> ReadValues(std::istream& in, std::size_t count) {
  std::vector<double> values(count);
  for (double& v : values) v = ReadBits(in);
  return values;
}

void WriteMatrix(std::FILE* out, const char* label, std::size_t rows, std::size_t cols,
                 const std::vector<double>& data) {
  std::fprintf(out, " %s %zu %zu", label, rows, cols);
  for (double v : data) std::fprintf(out, " %016" PRIx64, testio::Bits(v));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_reference CALLS OUTCOMES\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) throw std::runtime_error(std::string("cannot write ") + argv[2]);

    const testhost::Module velkor(VELKOR_MODULE);
    const testhost::Module quastel(QUASTEL_MODULE);
    std::size_t calls = 0;
    in >> calls;
    for (std::size_t c = 0; c < calls; ++c) {
      std::string module;
      testio::Population p;
      std::size_t vlen = 0;
      if (!(in >> module >> p.fdim >> p.xdim >> p.n >> vlen))
        throw std::runtime_error("truncated call list");
      const bool selection = module == "Velkor";
      if (!selection && module != "Quastel") throw std::runtime_error("unknown module " + module);
      const double N = selection ? ReadBits(in) : 0.0;
      p.F = ReadValues(in, p.fdim * p.n);
      p.X = ReadValues(in, p.xdim * p.n);
      p.V = ReadValues(in, vlen);

      const testio::Outcome o =
          selection ? testio::CallVelkor(velkor, p, N) : testio::CallQuastel(quastel, p);
      std::fprintf(out, "%s", module.c_str());
      if (o.failed) {
        std::fprintf(out, " error %s", o.error.c_str());
      } else {
        WriteMatrix(out, "F2", o.f2Rows, o.f2Cols, o.F2);
        WriteMatrix(out, "X2", o.x2Rows, o.x2Cols, o.X2);
        WriteMatrix(out, "V2", o.v2Rows, o.v2Cols, o.V2);
      }
      std::fprintf(out, "\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host_reference: %s\n", e.what());
    return 1;
  }
}

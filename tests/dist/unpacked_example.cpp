// SPDX-License-Identifier: BSD-3-Clause
// Runs the README's worked example through the test host with the modules of an
// unpacked archive: unpacked_example DIR MEXEXT loads DIR/Velkor.MEXEXT and
// DIR/Quastel.MEXEXT. Exits 0 when both give the documented results.
#include <cstdio>
#include <string>
#include <vector>

#include "test_host.h"

namespace {
bool Check(const char* what, const testhost::CallResult& r, const std::vector<double>& wantX2) {
  if (r.failed) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error.c_str());
    return false;
  }
  const std::vector<double>& x2 = testhost::Get(r.outputs.at(1).get()).data;
  if (x2 != wantX2) {
    std::fprintf(stderr, "%s: X2 differs from the documented result\n", what);
    return false;
  }
  std::printf("%s: X2 =", what);
  for (double v : x2) std::printf(" %g", v);
  std::printf("\n");
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unpacked_example DIR MEXEXT\n");
    return 2;
  }
  const std::string dir = argv[1], ext = argv[2];
  try {
    const testhost::Module velkor(dir + "/Velkor." + ext);
    const testhost::Module quastel(dir + "/Quastel." + ext);
    // F = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24], column by column.
    const std::vector<double> F = {17, 4, 3, 1, 0, 0, 18, 25, 14, 8, 5, 20, 13, 3, 8, 16, 1, 12, 2, 24};
    const std::vector<double> X = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const std::vector<double> V = {0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0};
    const testhost::ArrayPtr f = testhost::Matrix(2, 10, F), x = testhost::Matrix(1, 10, X),
                             v = testhost::Matrix(1, 10, V), n = testhost::Scalar(5);
    // Both checks run, so that a failure of each is reported.
    const bool velkorOk = Check("Velkor", velkor.Call(3, {f.get(), x.get(), v.get(), n.get()}), {16, 18, 19, 10, 17});
    const bool quastelOk = Check("Quastel", quastel.Call(3, {f.get(), x.get(), v.get()}), {16, 18});
    return velkorOk && quastelOk ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

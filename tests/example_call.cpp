// Calls both modules once through the test host and prints what they return.
#include <cstdio>

#include "module_io.h"

namespace {
void Print(const char* name, std::size_t rows, std::size_t cols, const std::vector<double>& v) {
  std::printf("%s (%zu x %zu):", name, rows, cols);
  for (double x : v) std::printf(" %g", x);
  std::printf("\n");
}
}  // namespace

int main() {
  testio::Population p;
  p.fdim = 2, p.xdim = 1, p.n = 10;
  p.F = {17, 4, 3, 1, 0, 0, 18, 25, 14, 8, 5, 20, 13, 3, 8, 16, 1, 12, 2, 24};
  p.X = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  p.V = {0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0};
  const testhost::Module velkor(VELKOR_MODULE), quastel(QUASTEL_MODULE);
  const auto s = testio::CallVelkor(velkor, p, 5);
  std::printf("[F2, X2, V2] = Velkor(F, X, V, 5)\n");
  Print("F2", s.f2Rows, s.f2Cols, s.F2);
  Print("X2", s.x2Rows, s.x2Cols, s.X2);
  Print("V2", s.v2Rows, s.v2Cols, s.V2);
  const auto q = testio::CallQuastel(quastel, p);
  std::printf("[F2, X2, V2] = Quastel(F, X, V)\n");
  Print("F2", q.f2Rows, q.f2Cols, q.F2);
  Print("X2", q.x2Rows, q.x2Cols, q.X2);
  Print("V2", q.v2Rows, q.v2Cols, q.V2);
  return s.failed || q.failed ? 1 : 0;
}

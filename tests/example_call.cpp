// Calls both modules once through the test host and prints what they return.
#include <cstdio>

#include "module_io.h"

namespace {
// The shape goes only into the heading. The values follow on one line in the order the vector
// holds them, with %g's six significant digits, so an empty result prints its heading alone.
void Print(const char* name, std::size_t rows, std::size_t cols, const std::vector<double>& v) {
  std::printf("%s (%zu x %zu):", name, rows, cols);
  for (double x : v) std::printf(" %g", x);
  std::printf("\n");
}
}  // namespace

int main() {
  const testio::Population p = testio::TenSolutions();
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
  // Checked only after both results are printed, so a failure recorded in s does not keep Quastel
  // from running; either one makes the exit status 1.
  return s.failed || q.failed ? 1 : 0;
}

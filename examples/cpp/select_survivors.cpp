// SPDX-License-Identifier: BSD-3-Clause
// The survivor selection and the non-dominated filter called from C++, on ten
// solutions of two objectives, one row per solution: the row-major matrix of the
// objective values is the layout the library reads. It prints
//   SelectSurvivors: 6 8 9 0 7
//   FilterDominated: 6 8
// the positions of the five survivors, best first, and of the feasible solutions
// that no feasible one dominates. The positions say which rows of the population
// (and of its decision values, which the library never sees) to keep.
#include <velkor/velkor.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <vector>

namespace {

void Print(const char* name, const std::vector<int32_t>& positions) {
  std::cout << name << ':';
  for (int32_t p : positions) std::cout << ' ' << p;
  std::cout << '\n';
}

}  // namespace

int main() {
  // Objective values (both minimised), one row per solution.
  const std::vector<double> F = {
      17, 4,   // 0
      3,  1,   // 1
      0,  0,   // 2
      18, 25,  // 3
      14, 8,   // 4
      5,  20,  // 5
      13, 3,   // 6
      8,  16,  // 7
      1,  12,  // 8
      2,  24,  // 9
  };
  // Constraint violations: below 1e-5 counts as feasible, so 1 and 2 are not
  // and 8 is.
  const std::vector<double> V = {0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0};

  velkor::PopulationView population;
  population.F = F.data();
  population.V = V.data();
  population.FDim = 2;
  population.n = static_cast<int32_t>(V.size());

  // Default settings: threads and instruction set as the machine allows; no
  // setting changes a result.
  try {
    Print("SelectSurvivors", velkor::SelectSurvivors(population, 5));
    Print("FilterDominated", velkor::FilterDominated(population));
  } catch (const std::exception& e) {
    std::cerr << "velkor: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

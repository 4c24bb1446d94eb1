// SPDX-License-Identifier: BSD-3-Clause
// Two builds of the modules in one process, called in turn on the same
// populations, so that a change's speed-up is a ratio measured under the same
// load: one thread and the default thread count alternate call by call, and the
// two builds alternate within each. Every call's outputs must be the same bits in
// both builds; a mismatch ends the run with an error. Prints one Markdown table.
//
//   bench_compare BEFORE_DIR AFTER_DIR [--max-n N]
//
// Each folder holds a Velkor and a Quastel module file of this platform (the top
// of a build folder). Both bind to the test host that this program links.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_io.h"
#include "timing.h"
#include "workloads.h"

namespace {

using benchtiming::Cell;
using benchtiming::Median;
using benchtiming::Same;
using benchtiming::SetThreads;
using benchwork::Kind;

// Calls per measurement: more where a call is short.
int Runs(std::size_t n) { return n <= 200 ? 401 : n <= 2000 ? 101 : n <= 5000 ? 21 : 7; }

// The module files' extension on this platform, that of this build's own.
std::string Extension() {
  const std::string path = testio::PathOf(testio::Which::Velkor);
  return path.substr(path.rfind('.'));
}

struct Build {
  testhost::Module velkor, quastel;
  explicit Build(const std::string& dir)
      : velkor(dir + "/Velkor" + Extension()), quastel(dir + "/Quastel" + Extension()) {}
  testio::Outcome Call(bool isVelkor, const testio::Population& p, Kind k) const {
    return isVelkor ? testio::CallVelkor(velkor, p, benchwork::Survivors(k, p.n)) : testio::CallQuastel(quastel, p);
  }
};

double TimeMs(const Build& b, bool isVelkor, const testio::Population& p, Kind k, const testio::Outcome& want) {
  testio::Outcome got;
  const double ms = benchtiming::TimeMs([&] { got = b.Call(isVelkor, p, k); });
  if (!Same(got, want)) {
    std::fprintf(stderr, "the builds' outputs differ (%s, %s, n = %zu)\n", isVelkor ? "Velkor" : "Quastel",
                 benchwork::Name(k), p.n);
    std::exit(1);
  }
  return ms;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_compare BEFORE_DIR AFTER_DIR [--max-n N]\n");
    return 2;
  }
  std::size_t maxN = 20000;
  for (int i = 3; i < argc; ++i)
    if (std::strcmp(argv[i], "--max-n") == 0 && i + 1 < argc) maxN = std::strtoul(argv[++i], nullptr, 10);
  const Build before(argv[1]), after(argv[2]);
  std::printf("| Module | Workload | n | FDim | 1 thread before ms | after | after / before | default before ms | "
              "after | after / before |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (bool isVelkor : {true, false}) {
    for (Kind k : {Kind::ManyFronts, Kind::OneFront, Kind::Constrained}) {
      if (!isVelkor && k == Kind::Constrained) continue;
      for (std::size_t n : {20, 200, 2000, 5000, 20000}) {
        if (n > maxN) continue;
        const std::size_t fdim = 3;
        const testio::Population p = benchwork::Make(k, fdim, n);
        SetThreads(1);
        const testio::Outcome want = before.Call(isVelkor, p, k);
        std::vector<double> t[4];  // 1 thread before, after; default before, after
        for (int r = 0; r < Runs(n); ++r) {
          const bool afterFirst = r % 2 == 1;
          for (int threads : {1, 0}) {
            SetThreads(threads);
            const int slot = threads == 1 ? 0 : 2;
            for (int turn = 0; turn < 2; ++turn) {
              const bool isAfter = (turn == 1) != afterFirst;
              t[slot + (isAfter ? 1 : 0)].push_back(TimeMs(isAfter ? after : before, isVelkor, p, k, want));
            }
          }
        }
        const double a = Median(t[0]), b = Median(t[1]), c = Median(t[2]), d = Median(t[3]);
        std::printf("| %s | %s | %zu | %zu | %s | %s | %.2f | %s | %s | %.2f |\n", isVelkor ? "Velkor" : "Quastel",
                    benchwork::Name(k), n, fdim, Cell(a).c_str(), Cell(b).c_str(), b / a, Cell(c).c_str(),
                    Cell(d).c_str(), d / c);
        std::fflush(stdout);
      }
    }
  }
  SetThreads(0);
  return 0;
}

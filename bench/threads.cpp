// SPDX-License-Identifier: BSD-3-Clause
// Thread scaling of Velkor and Quastel in repeated calls, and Velkor beside a peer
// library's survivor selection, called through the built module files as MATLAB
// calls them. Prints two Markdown tables.
//
//   bench_threads [--max-n N] [--no-peer]
//
// The thread count is set through VELKOR_NUM_THREADS before each call (unset for
// the default). Every configuration's outputs must be the same bits as those of
// one thread; a mismatch ends the run with an error. The peer is pagmo's
// select_best_N_mo where the package was found at build time: a different
// algorithm (crowding distance), timed on the same objective values, never
// compared for results.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module_io.h"
#include "timing.h"
#include "workloads.h"

#ifdef BENCH_HAVE_PAGMO
#include <pagmo/utils/multi_objective.hpp>
#endif

namespace {

using benchwork::Kind;
using benchtiming::Cell;
using benchtiming::Median;
using benchtiming::MedianMs;
using benchtiming::Same;
using benchtiming::SetThreads;
using benchtiming::TimeMs;

// Calls per measurement: more where a call is short.
int Runs(std::size_t n) { return n <= 1000 ? 31 : n <= 5000 ? 11 : n <= 20000 ? 5 : 1; }

testio::Outcome Call(bool velkor, const testio::Population& p, Kind k) {
  return velkor ? testio::CallVelkor(testio::LoadedVelkor(), p, benchwork::Survivors(k, p.n))
                : testio::CallQuastel(testio::LoadedQuastel(), p);
}

// Repeated calls in one process, as an algorithm makes them. One thread and the
// default alternate call by call, so that both meet the same load (a count of 2, 4
// or 8 right before would leave its workers spinning into the next call); 2, 4 and
// 8 threads are timed each in a run of its own; then one thread and the default
// again, each call made after a pause of 20 ms, in which the kept workers fall
// asleep (an algorithm's own work between its calls).
void Scaling(std::size_t maxN) {
  std::printf("| Module | Workload | n | FDim | 1 thread ms | 2 | 4 | 8 | default | default / 1 | "
              "after a pause: 1 thread | default | default / 1 |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (bool velkor : {true, false}) {
    for (Kind k : {Kind::ManyFronts, Kind::OneFront, Kind::Constrained}) {
      if (!velkor && k == Kind::Constrained) continue;
      for (std::size_t n : {200, 1000, 2000, 5000, 20000, 100000}) {
        if (n > maxN) continue;
        const std::size_t fdim = 3;
        const testio::Population p = benchwork::Make(k, fdim, n);
        SetThreads(1);
        const testio::Outcome reference = Call(velkor, p, k);
        for (int threads : {2, 4, 8, 0}) {
          SetThreads(threads);
          if (!Same(Call(velkor, p, k), reference)) {
            std::fprintf(stderr, "outputs differ with %d threads (%s, n = %zu)\n", threads, benchwork::Name(k), n);
            std::exit(1);
          }
        }
        auto call = [&] { Call(velkor, p, k); };
        std::vector<double> one, all, onePaused, allPaused;
        for (int r = 0; r < Runs(n); ++r) {
          SetThreads(1);
          one.push_back(TimeMs(call));
          SetThreads(0);
          all.push_back(TimeMs(call));
        }
        std::vector<double> counts;
        for (int threads : {2, 4, 8}) {
          SetThreads(threads);
          counts.push_back(MedianMs(Runs(n), call));
        }
        for (int r = 0; r < std::min(Runs(n), 11); ++r) {
          SetThreads(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          onePaused.push_back(TimeMs(call));
          SetThreads(0);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          allPaused.push_back(TimeMs(call));
        }
        const double a = Median(one), b = Median(all), c = Median(onePaused), d = Median(allPaused);
        std::printf("| %s | %s | %zu | %zu | %s |", velkor ? "Velkor" : "Quastel", benchwork::Name(k), n, fdim,
                    Cell(a).c_str());
        for (double v : counts) std::printf(" %s |", Cell(v).c_str());
        std::printf(" %s | %.2f | %s | %s | %.2f |\n", Cell(b).c_str(), a / b, Cell(c).c_str(), Cell(d).c_str(), c / d);
        std::fflush(stdout);
      }
    }
  }
  SetThreads(0);
}

void Peer(std::size_t maxN) {
#ifdef BENCH_HAVE_PAGMO
  std::printf("| Workload | n | FDim | Velkor 1 thread ms | Velkor default ms | select_best_N_mo ms | "
              "peer / Velkor default |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (Kind k : {Kind::ManyFronts, Kind::OneFront}) {
    for (std::size_t n : {200, 2000, 20000}) {
      if (n > maxN) continue;
      const std::size_t fdim = 3;
      const testio::Population p = benchwork::Make(k, fdim, n);
      const auto wanted = static_cast<pagmo::pop_size_t>(benchwork::Survivors(k, n));
      std::vector<pagmo::vector_double> points(n, pagmo::vector_double(fdim));
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t t = 0; t < fdim; ++t) points[i][t] = p.F[i * fdim + t];
      std::vector<double> oneMs, allMs;
      for (int r = 0; r < Runs(n); ++r) {
        SetThreads(1);
        oneMs.push_back(TimeMs([&] { Call(true, p, k); }));
        SetThreads(0);
        allMs.push_back(TimeMs([&] { Call(true, p, k); }));
      }
      const double one = Median(oneMs), all = Median(allMs);
      std::size_t kept = 0;
      const double peer = MedianMs(Runs(n), [&] { kept = pagmo::select_best_N_mo(points, wanted).size(); });
      if (kept != wanted) std::fprintf(stderr, "select_best_N_mo kept %zu of %zu\n", kept, std::size_t(wanted));
      std::printf("| %s | %zu | %zu | %s | %s | %s | %.1f |\n", benchwork::Name(k), n, fdim, Cell(one).c_str(),
                  Cell(all).c_str(), Cell(peer).c_str(), peer / all);
      std::fflush(stdout);
    }
  }
#else
  (void)maxN;
  std::printf("(pagmo was not found when the benchmark was built: bench/setup installs libpagmo-dev.)\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t maxN = 100000;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-n") == 0 && i + 1 < argc) {
      maxN = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else {
      std::fprintf(stderr, "usage: bench_threads [--max-n N] [--no-peer]\n");
      return 2;
    }
  }
  std::printf("### Thread scaling\n\n");
  Scaling(maxN);
  if (peer) {
    std::printf("\n### Beside pagmo's select_best_N_mo\n\n");
    Peer(maxN);
  }
  return 0;
}

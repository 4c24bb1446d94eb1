// SPDX-License-Identifier: BSD-3-Clause
// Feasibility-first survivor selection and the non-dominated filter for C++
// programs: the core of the Velkor and Quastel modules for MATLAB and GNU Octave
// and of the Python package, with their results bit for bit.
//
// CMake: find_package(velkor) and link the target velkor::velkor. The library
// needs C++17 and the system's threads; it reads no file and no environment.
//
// One call owns all its state. Calls may run from any number of threads at once;
// the worker threads that the library keeps between calls go to the call that
// asks for them while they are free, and a call that finds them busy runs with
// what it has (at least its own thread), never waiting for another call's work.
// Results are the same bits whatever the threads, the instruction set and the
// machine (x86-64 or arm64; Linux, Windows or macOS).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace velkor {

// Largest team of threads; larger thread counts count as it.
constexpr int32_t kMaxThreads = 256;

// The kernels' instruction sets: Baseline is SSE2 on x86-64 and portable scalar
// code elsewhere; Avx and Avx512 run on x86-64 only, Neon on arm64 only. Every one
// gives the same bits.
enum class InstructionSet { Baseline, Avx, Avx512, Neon };

// How a call may work. The default (every field unset) is what the modules do when
// no environment variable is set.
struct Settings {
  // Most members of a team of threads (1: the calling thread alone). 0 or less:
  // as many as the work pays for, up to the CPUs this process may run on; with a
  // count, that count even for little work. Above kMaxThreads: kMaxThreads.
  int32_t threads = 0;
  // The kernels' instruction set. Unset, or one this processor does not run: the
  // widest it runs.
  std::optional<InstructionSet> instructionSet;
  // Working storage, in megabytes (2^20 bytes), that a stage may take for the
  // forms that store what they could compute again (the same bits either way).
  // Negative: a quarter of the machine's physical memory; 0: every stage
  // recomputes. On POSIX systems never more than an address-space limit leaves.
  int64_t memoryMegabytes = -1;
};

// Settings from the texts of the environment variables VELKOR_NUM_THREADS,
// VELKOR_SIMD and VELKOR_MEMORY_MB as the modules read them (null: unset):
//   threads: a positive decimal integer of digits only (above kMaxThreads counts as
//     kMaxThreads); anything else ("0", a sign, a blank, a point, letters) is unset;
//   simd: "baseline", "avx", "avx512" or "neon"; "auto" or anything else is unset;
//   memory: a decimal integer of digits only, "0" included (above 2^40 counts as
//     2^40); anything else is unset.
// O(length of the texts); raises nothing.
Settings SettingsFromTexts(const char* threads, const char* simd, const char* memoryMegabytes);

// The three variables' names, and the settings that lookup (such as std::getenv)
// gives them. lookup(name) returns the text or null; it is called on this thread
// only, three times.
constexpr const char* kThreadsVariable = "VELKOR_NUM_THREADS";
constexpr const char* kSimdVariable = "VELKOR_SIMD";
constexpr const char* kMemoryVariable = "VELKOR_MEMORY_MB";
template <class Lookup>
Settings SettingsFrom(Lookup lookup) {
  return SettingsFromTexts(lookup(kThreadsVariable), lookup(kSimdVariable), lookup(kMemoryVariable));
}

// Asks, on the thread that made the call, whether the user wants the call to stop:
// asks(context) returning true stops it. The library calls it between blocks of
// work (about every millisecond of work or less), never on another thread. An
// exception it throws leaves the call as it is.
struct InterruptPoll {
  bool (*asks)(void* context) = nullptr;
  void* context = nullptr;
};

// Thrown when the interrupt poll has said yes; the call has released everything.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the call was interrupted"; }
};

// A population of n solutions, read in place and never written, for the length of
// one call. Solution i has FDim objective values (smaller is better) at
// F[i * FDim + t], t = 0 .. FDim-1 (one column per solution in column-major order,
// one row per solution in row-major order), and its constraint violation at V[i]
// (below 1e-5 counts as feasible). V may be null: every solution then counts as
// feasible (V = 0). Decision values are the caller's own: the results are
// positions, which tell where each solution's goes.
struct PopulationView {
  const double* F = nullptr;
  const double* V = nullptr;
  int32_t FDim = 0;
  int32_t n = 0;
};

// Selects min(N, n) survivors and returns their numbers (0 .. n-1), best first:
// - solutions by ascending V as an exchange sort leaves them (for each i and each
//   later k, exchanged when V[i] > V[k]; a NaN V after every number);
// - feasible solutions (V < 1e-5) with a NaN objective (failed evaluations) after
//   every other feasible one, in that order, and cut by position;
// - when the other feasible ones do not all fit: their fronts of epsilon dominance
//   (a dominates b when a <= b + 1e-5 in every objective and a < b in one; each
//   front takes the unranked solutions with the fewest unranked dominators), in
//   rank order as an exchange sort leaves it, the fronts that fit kept whole;
// - the front at the cut thinned by removing, one at a time, the member whose sum
//   of inverse distances to the other kept members is largest (the first of
//   equals), the kept ones then gathered in place; by position instead when the
//   front reaches exactly one past the cut or only one of its places is left.
// Cost: O(n log n) for the order, O(m^2 FDim) dominance tests for m feasible
// solutions when ranking runs, O(k^2 FDim) distances and O(r k) updates for a
// front of k members losing r; storage linear in n, and the dominance bits (m^2
// bits) where they fit the memory setting. Raises std::invalid_argument for a
// view that is not one (negative sizes, null F with n * FDim > 0, more than 2^31
// values) or N < 0, std::bad_alloc when memory runs out (after one more attempt on
// this thread alone when threads had a share in it), Stopped when the poll says
// yes, and what the poll throws.
std::vector<int32_t> SelectSurvivors(const PopulationView& view, int32_t N, const Settings& settings = {},
                                     InterruptPoll poll = {});

// The feasible solutions (V <= 1e-5; a NaN V and a NaN objective never pass) that
// survive one pairwise dominance pass in input order, as ascending numbers: for
// each surviving j in ascending order, every later surviving k is tested (the
// epsilon dominance above, j first): k goes when j dominates it, j when k
// dominates j, and j's pass runs on to the end either way. Where the tolerance
// plays no part, exactly the feasible solutions that no feasible one dominates.
// Cost: O(n^2 FDim) dominance tests at most, fewer as solutions drop out; storage
// linear in n. Raises as SelectSurvivors does.
std::vector<int32_t> FilterDominated(const PopulationView& view, const Settings& settings = {},
                                     InterruptPoll poll = {});

// Ends the worker threads kept between calls and gives their memory back; the next
// call that wants threads starts them again. Threads a running call uses are left
// to it. Waits for each ended thread, which is parked, so at once; raises nothing.
void ShutdownThreads();
}  // namespace velkor

// SPDX-License-Identifier: BSD-3-Clause
// Argument checks, errors, warnings and output copying shared by the two module
// gateways. This layer alone talks to the host; the stages it runs are plain C++.
//
// A gateway reads and checks every input into values of its own call, and gives
// every warning, before the work starts: the host may run user code inside a
// warning (a debugger stop, a warning handler), and that code may call either
// module again. The work runs through the library's entry points, on state that
// the call owns (velkor.h), and while it runs the only host call is the interrupt
// poll (Octave build), which runs no user code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "host.h"
#include "parallel.h"
#include "portable.h"
#include "value_warnings.h"
#include "velkor.h"

namespace velkor {

// Input slots of both modules; N exists only for the selection module.
enum { IN_F, IN_X, IN_V, IN_N };
// Output slots of both modules.
enum { OUT_F, OUT_X, OUT_V };

// Raises the error "<module>:<reason>" with the message through the host. Does not
// return; the caller must own nothing that needs releasing (the host's raise does
// not run C++ destructors).
void RaiseError(const char* module, const char* reason, const char* message);

// The sizes of one call's population, read from F and X.
struct PopulationShape {
  int32_t fdim = 0, xdim = 0, n = 0;
};

// The data of one call's three inputs, and of its three outputs.
struct InputData {
  const double *F = nullptr, *X = nullptr, *V = nullptr;
};
struct OutputData {
  double *F2 = nullptr, *X2 = nullptr, *V2 = nullptr;
};

// Reads the sizes of F and X and checks the population inputs, raising through the
// host with the first failing check's message (before the column error, the
// transposed-input warning, when F has more rows than columns and V has one value
// per row of F or X as many rows as F; transposedCall is the call with transposes;
// then "<module>:columnSizes", with the sizes of F and X and the X that fits):
//   X must have as many columns as F                        (<module>:columnMismatch)
//   F and X must have at most two dimensions                 (<module>:notMatrix)
//   F, X and V must be real, non-sparse double arrays        (<module>:notRealDouble)
//   F and X must have fewer than 2^31 rows and columns and at
//   most 2^31 elements                                       (<module>:tooLarge)
//   V must hold at least one value per column of F           (<module>:shortV)
// Allocates nothing; reads sizes only (and, in the Octave build, asks for the data
// first). O(1).
PopulationShape ReadPopulationInputs(const char* module, const mxArray* F, const mxArray* X, const mxArray* V,
                                     const char* transposedCall);

// Raises <module>:notRealDouble unless a is a real, non-sparse double array; name
// is the argument's letter in the message.
void RequireRealDouble(const char* module, const mxArray* a, const char* name);

// Gives the warnings of a call that passed every check, through the host, before
// anything is allocated (the host may run user code inside a warning), in
// this order: "<module>:transposedInput" when the inputs look like one solution per
// row (V has exactly as many elements as F has rows, and F has more rows than
// columns), showing transposedCall, the call with transposes; "<module>:vShape"
// when V has more than one row and more than one column, or (unless the first
// warning explains it) more than n elements, of which only the first n count, with
// the sum of constraint values that fits V's shape. The call then goes on
// unchanged. O(1).
void WarnAboutShapes(const char* module, const mxArray* F, const mxArray* V, int32_t n, const char* transposedCall);

// Gives the warnings about the values, once each, in this order, after the shape
// warnings and before anything is allocated (the host may run user code inside a
// warning): "<module>:nanObjective" with their count when feasible solutions
// (by fates.boundIncluded) hold a NaN objective; "<module>:nanViolation" with their
// count when solutions have a NaN V (feasibility cannot be told from it);
// "<module>:noObjectives" when F has no rows but n > 0. O(n * fdim).
void WarnAboutValues(const char* module, const PopulationShape& shape, const InputData& in, const Fates& fates);

// The data of F, X and V. O(1); raises nothing.
InputData ReadInputData(const mxArray* F, const mxArray* X, const mxArray* V);

// The population that the library reads: F and V in place. O(1).
PopulationView ViewOf(const PopulationShape& shape, const InputData& in);

// The settings of this call, from VELKOR_NUM_THREADS, VELKOR_SIMD and
// VELKOR_MEMORY_MB, read now, on the host's thread (velkor.h gives the rules).
// O(1); raises nothing.
Settings ReadSettings();

// Creates F2 (fdim x count), X2 (xdim x count) and V2 (1 x count) in the output
// slots, in that order, and returns their data. When the host cannot make one, it
// raises its own error and does not return; the call must own nothing then.
// O(count * (fdim + xdim)) for the host's zero fill.
OutputData CreateOutputs(mxArray* plhs[], const PopulationShape& shape, int32_t count);

// Bytes of the three outputs for count columns. O(1).
std::size_t OutputBytes(const PopulationShape& shape, int32_t count);

// Destroys the three outputs and empties their slots, for a call that fails after
// making them. O(1).
void ReleaseOutputs(mxArray* plhs[]);

// Copies input column positions[c] of F, X and V into output column c, for c below
// count, bit for bit. O(count * (fdim + xdim)); no host call.
void CopyInputColumns(const OutputData& out, const PopulationShape& shape, const InputData& in,
                      const int32_t* positions, std::size_t count);

// Registers, once per load, the end of the kept worker threads (ShutdownThreads,
// core/parallel.h) for the host to run when it clears the module or exits.
void EndThreadsWhenCleared();

// Runs work (an entry point of the library, whose state is the work's own, and the
// copy of its result; no host call inside but the host's interrupt poll, on this
// thread, which the work hands to the entry point as the poll kInterruptPoll) and
// returns when it succeeds. The entry point runs again on this thread alone when
// memory runs out where threads had a share, so that threads never decide whether
// a call succeeds; when it fails all the same, every working array has been
// released and release() has run (the outputs made, the host memory taken) by the
// time the error "<module>:outOfMemory" is raised, with the n solutions and the
// storage they needed on one thread (workingBytes(), asked only then: it asks the
// system's limits) in the message. When the user interrupts (Octave build), they
// have been released by the time the interrupt goes back to the host, which returns
// to its prompt. Any other exception (std::system_error from a lock, a foreign
// exception thrown inside the poll) is caught, everything released, and
// "<module>:internalError" raised with what it said; in the Octave build, the
// host's own exceptions (its error, interrupt and exit, which the poll may throw)
// go back to the host as they are, after the release. A forced unwinding, which
// ends the thread, passes. No C++ exception of the module's own leaves.
template <typename WorkingBytes, typename Release, typename Work>
void RunOrRaise(const char* module, int32_t n, WorkingBytes&& workingBytes, Release&& release, Work&& work);

// Makes the outputs for `count` positions, runs entry(poll) (SelectSurvivors on the
// call's view, which gives that many) through RunOrRaise and copies the input
// columns of its positions there. The outputs come first: a call that cannot get
// them fails, with the host's own error, before spending the work, and the work's
// storage, freed at its end, lies above them in the heap rather than beneath.
// Raises what RunOrRaise and CreateOutputs raise.
template <typename WorkingBytes, typename Entry>
void CopyOutAfter(const char* module, mxArray* plhs[], const PopulationShape& shape, const InputData& in,
                  int32_t count, WorkingBytes&& workingBytes, Entry&& entry);

// Runs entry(poll) (FilterDominated on the call's view, at most `most` positions)
// through RunOrRaise, then makes the outputs for the positions it gave and copies
// the input columns there: the count is known only then. The positions wait in
// memory of the host's (mxMalloc), which the host frees itself should making the
// outputs fail (its error runs no destructor of this call); up to
// kPositionsOnStack of them wait on the stack instead, which costs a small call
// nothing. Raises what RunOrRaise and CreateOutputs raise.
constexpr std::size_t kPositionsOnStack = 512;
template <typename WorkingBytes, typename Entry>
void RunThenCopyOut(const char* module, mxArray* plhs[], const PopulationShape& shape, const InputData& in,
                    std::size_t most, WorkingBytes&& workingBytes, Entry&& entry);

// Before a request to the host for a call of n solutions that takes `bytes`: for a
// large call (n above kPositionsOnStack), the kept workers that no call uses are
// ended if an address-space limit leaves too little room for it
// (EndIdleWorkersWhenRoomBelow), so that idle threads never make the host's
// request fail where a fresh process's would succeed. One system call for a large
// call, none for a small one.
void MakeRoomForHost(int32_t n, std::size_t bytes);

// ---------------------------------------------------------------------------

namespace gateway_detail {
// Formats the out-of-memory message for n solutions into message.
void OutOfMemoryMessage(int32_t n, std::size_t workingBytes, char* message, std::size_t size);
// Returns control to the host with the user's interrupt. Does not return.
[[noreturn]] void ReturnWithInterrupt(const char* module);
// How a call's work ended.
enum class Outcome { Done, OutOfMemory, Interrupted, HostUnwinding, Failed };
// Sorts the exception being handled (call only inside a catch): the host's own
// (Octave build) and anything else (then what it said, or a fixed text, goes to
// `what`). Allocates nothing.
Outcome SortException(char* what, std::size_t size);
// Raises "<module>:internalError" for a call that failed with `what`. Does not return.
[[noreturn]] void RaiseInternalError(const char* module, const char* what);
}  // namespace gateway_detail

template <typename WorkingBytes, typename Release, typename Work>
void RunOrRaise(const char* module, int32_t n, WorkingBytes&& workingBytes, Release&& release, Work&& work) {
  using gateway_detail::Outcome;
  EndThreadsWhenCleared();
  Outcome outcome = Outcome::Done;
  std::exception_ptr hostException;
  char what[160] = "";
  try {
    work();
  } catch (const std::bad_alloc&) {
    outcome = Outcome::OutOfMemory;
  } catch (const std::length_error&) {
    outcome = Outcome::OutOfMemory;  // a request beyond the largest array the run time supports
  } catch (const Stopped&) {
    outcome = Outcome::Interrupted;
  }
  PORTABLE_RETHROW_FORCED_UNWIND
  catch (...) {
    outcome = gateway_detail::SortException(what, sizeof what);
    if (outcome == Outcome::HostUnwinding) hostException = std::current_exception();
  }
  if (outcome == Outcome::Done) return;
  release();
  switch (outcome) {
    case Outcome::Interrupted:
      gateway_detail::ReturnWithInterrupt(module);
    case Outcome::HostUnwinding:
      std::rethrow_exception(hostException);
    case Outcome::Failed:
      gateway_detail::RaiseInternalError(module, what);
    default:
      break;
  }
  char message[160];
  gateway_detail::OutOfMemoryMessage(n, workingBytes(), message, sizeof message);
  RaiseError(module, "outOfMemory", message);
}

template <typename WorkingBytes, typename Entry>
void CopyOutAfter(const char* module, mxArray* plhs[], const PopulationShape& shape, const InputData& in,
                  int32_t count, WorkingBytes&& workingBytes, Entry&& entry) {
  MakeRoomForHost(shape.n, OutputBytes(shape, count));
  const OutputData out = CreateOutputs(plhs, shape, count);
  RunOrRaise(module, shape.n, workingBytes, [&] { ReleaseOutputs(plhs); }, [&] {
    const std::vector<int32_t> positions = entry(host::kInterruptPoll);
    CopyInputColumns(out, shape, in, positions.data(), positions.size());
  });
}

template <typename WorkingBytes, typename Entry>
void RunThenCopyOut(const char* module, mxArray* plhs[], const PopulationShape& shape, const InputData& in,
                    std::size_t most, WorkingBytes&& workingBytes, Entry&& entry) {
  const bool onStack = most <= kPositionsOnStack;
  int32_t local[kPositionsOnStack];
  if (!onStack) MakeRoomForHost(shape.n, most * sizeof(int32_t));
  int32_t* kept = onStack ? local : static_cast<int32_t*>(mxMalloc(most * sizeof(int32_t)));
  auto release = [&] {
    if (!onStack) mxFree(kept);
  };
  std::size_t count = 0;
  RunOrRaise(module, shape.n, workingBytes, release, [&] {
    const std::vector<int32_t> positions = entry(host::kInterruptPoll);
    std::copy(positions.begin(), positions.end(), kept);
    count = positions.size();
  });
  MakeRoomForHost(shape.n, OutputBytes(shape, static_cast<int32_t>(count)));
  const OutputData out = CreateOutputs(plhs, shape, static_cast<int32_t>(count));
  CopyInputColumns(out, shape, in, kept, count);
  release();
}
}  // namespace velkor

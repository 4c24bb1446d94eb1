// SPDX-License-Identifier: BSD-3-Clause
// Argument checks, errors, warnings and output copying shared by the two module
// gateways. This layer alone talks to the host; the stages it runs are plain C++.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "host.h"
#include "parallel.h"
#include "population.h"

// Input slots of both modules; N exists only for the selection module.
enum { IN_F, IN_X, IN_V, IN_N };
// Output slots of both modules.
enum { OUT_F, OUT_X, OUT_V };

// Raises the error "<module>:<reason>" with the message through the host. Does not
// return; the caller must own nothing that needs releasing (the host's raise does
// not run C++ destructors).
void RaiseError(const char* module, const char* reason, const char* message);

// Reads FDim, XDim and NData from F and X and checks the population inputs,
// raising through the host with the first failing check's message:
//   X must have as many columns as F                        (<module>:columnMismatch)
//   F and X must have at most two dimensions                 (<module>:notMatrix)
//   F, X and V must be real, non-sparse double arrays        (<module>:notRealDouble)
//   F and X must have fewer than 2^31 rows and columns and at
//   most 2^31 elements                                       (<module>:tooLarge)
//   V must hold at least one value per column of F           (<module>:shortV)
// Allocates nothing.
void ReadPopulationInputs(const char* module, const mxArray* F, const mxArray* X, const mxArray* V);

// Raises <module>:notRealDouble unless a is a real, non-sparse double array; name
// is the argument's letter in the message.
void RequireRealDouble(const char* module, const mxArray* a, const char* name);

// Warns "<module>:transposedInput" when the inputs look like one solution per row:
// V has exactly as many elements as F has rows, and F has more rows than columns.
// transposedCall shows the call with transposes. The call then goes on unchanged.
void WarnIfTransposed(const char* module, const mxArray* F, const mxArray* V, const char* transposedCall);

// Registers, once per load, the end of the kept worker threads (ShutdownThreads,
// core/parallel.h) for the host to run when it clears the module or exits.
void EndThreadsWhenCleared();

// Runs work (the load and the stages; no host call inside but the host's interrupt
// poll, on this thread) and returns when it succeeds. When memory runs out, in any
// thread, the kept workers are ended and work runs again on this thread alone
// (RunAloneIfOutOfMemory), so that threads never decide whether a call succeeds;
// when that fails too, the store and every working array have been released by the
// time the error "<module>:outOfMemory" is raised, with the storage the call needed
// (workingBytes) in the message. When the user interrupts (Octave build), they have
// been released by the time the interrupt goes back to the host, which returns to
// its prompt. No C++ exception of the module's own leaves.
template <typename Work>
void RunOrRaise(const char* module, std::size_t workingBytes, Work&& work);

// Creates F2 (FDim x count), X2 (XDim x count) and V2 (1 x count) in the output
// slots, in that order, and copies into column c the F row, X row and V value of
// store position c, bit for bit. Cost O(count * (FDim + XDim)).
void WriteLeadingPositions(mxArray* plhs[], int32_t count);

// The same with column c taken from store position positions[c].
void WritePositions(mxArray* plhs[], const std::vector<int32_t>& positions);

// ---------------------------------------------------------------------------

namespace gateway_detail {
// Formats the out-of-memory message for NData solutions into message.
void OutOfMemoryMessage(std::size_t workingBytes, char* message, std::size_t size);
// Returns control to the host with the user's interrupt. Does not return.
[[noreturn]] void ReturnWithInterrupt(const char* module);
}  // namespace gateway_detail

template <typename Work>
void RunOrRaise(const char* module, std::size_t workingBytes, Work&& work) {
  EndThreadsWhenCleared();
  bool outOfMemory = false, interrupted = false;
  {
    const InterruptScope scope(host::kInterruptPoll);
    try {
      RunAloneIfOutOfMemory(work);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const std::length_error&) {
      outOfMemory = true;  // a request beyond the largest array the run time supports
    } catch (const Stopped&) {
      interrupted = true;
    }
  }
  if (!outOfMemory && !interrupted) return;
  FreePopulation();
  if (interrupted) gateway_detail::ReturnWithInterrupt(module);
  char message[160];
  gateway_detail::OutOfMemoryMessage(workingBytes, message, sizeof message);
  RaiseError(module, "outOfMemory", message);
}

// SPDX-License-Identifier: BSD-3-Clause
// Host operations the modules call, and the one place that chooses between hosts.
//
// The default build speaks the MATLAB ABI: the operations listed in
// host_functions.def are declared here with C linkage and 64-bit sizes and are
// resolved at load time from libmx and libmex. With MODULE_HOST_OCTAVE defined the
// declarations come from Octave's own mex.h, whose matrix constructor and dimension
// count have the plain names rather than the _730 ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor.h"

#ifdef MODULE_HOST_OCTAVE

#include <mex.h>
#include <quit.h>

namespace velkor::host {
// Whether the user has pressed Ctrl-C: a signal still pending is handled the host's
// way (octave_quit), which throws interrupt_exception for an interrupt; an
// interrupt that the host has already recorded shows in octave_interrupt_state.
// It is polled while the store is in use, so it must run no user code: in Octave
// 7.3 a Ctrl-C only ever becomes the interrupt here, debug_on_interrupt(true)
// stops in no debugger (not even in plain m-code), and nothing else is run.
inline bool InterruptRequested(void*) {
  if (octave_signal_caught) {
    try {
      octave_quit();
    } catch (const octave::interrupt_exception&) {
      return true;
    }
  }
  return octave_interrupt_state > 0;
}
// Polled between blocks of work on the calling thread.
constexpr InterruptPoll kInterruptPoll{&InterruptRequested, nullptr};

// Hands the interrupt back to Octave, which returns to its prompt.
[[noreturn]] inline void ReturnWithInterrupt() {
  if (octave_interrupt_state > 0) octave_interrupt_state = -1;  // as the host marks one being handled
  throw octave::interrupt_exception();
}

inline mxArray* CreateRealMatrix(std::size_t rows, std::size_t cols) {
  return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}
inline std::size_t NumberOfDimensions(const mxArray* a) { return static_cast<std::size_t>(mxGetNumberOfDimensions(a)); }
}  // namespace velkor::host

#else

extern "C" {
// Opaque handle to a host array.
typedef struct mxArray_tag mxArray;

#define HOST_FUNCTION(LIB, RET, NAME, PARAMS) RET NAME PARAMS;
#include "host_functions.def"
#undef HOST_FUNCTION
}

namespace velkor::host {
// MATLAB's own interrupt check is not part of its documented interface: nothing is
// polled, and a call runs to its end as it always has.
constexpr InterruptPoll kInterruptPoll{};

inline mxArray* CreateRealMatrix(std::size_t rows, std::size_t cols) {
  return mxCreateDoubleMatrix_730(rows, cols, 0);
}
inline std::size_t NumberOfDimensions(const mxArray* a) { return mxGetNumberOfDimensions_730(a); }
}  // namespace velkor::host

#endif

// Marks the two entry points for export from the module file.
#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

// Entry points every module exports, in the host's calling convention.
extern "C" {
MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
MODULE_EXPORT void mexfilerequiredapiversion(unsigned int* built_by_rel, unsigned int* target_api_ver);
}

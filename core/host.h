// Host operations the modules call, and the one place that chooses between hosts.
//
// The default build speaks the MATLAB ABI: the operations are declared here with C
// linkage and 64-bit sizes and are resolved at load time from libmx and libmex.
// With MODULE_HOST_OCTAVE defined the declarations come from Octave's own mex.h,
// whose matrix constructor has the plain name rather than the _730 one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portable.h"

#ifdef MODULE_HOST_OCTAVE

#include <mex.h>

namespace host {
inline mxArray* CreateRealMatrix(std::size_t rows, std::size_t cols) {
  return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}
}  // namespace host

#else

extern "C" {
// Opaque handle to a host array.
typedef struct mxArray_tag mxArray;

std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
double* mxGetPr(const mxArray* a);
double mxGetScalar(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
mxArray* mxCreateDoubleMatrix_730(std::size_t rows, std::size_t cols, int complexity);
// Reports the message to the caller as an error; does not return.
void mexErrMsgTxt(const char* message);
}

namespace host {
inline mxArray* CreateRealMatrix(std::size_t rows, std::size_t cols) {
  return mxCreateDoubleMatrix_730(rows, cols, 0);
}
}  // namespace host

#endif

// Entry points every module exports, in the host's calling convention.
extern "C" {
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void mexfilerequiredapiversion(unsigned int* built_by_rel, unsigned int* target_api_ver);
}

// SPDX-License-Identifier: BSD-3-Clause
// Link-time stand-ins for the host libraries libmx and libmex.
//
// They exist only so that the linker records libmx and libmex as needed libraries
// of the modules; at run time the host process supplies the real ones. Nothing here
// is ever called. Built once per library, with STUB_MX or STUB_MEX defined, from
// the one list of host functions.
#include <cstddef>

extern "C" {
typedef struct mxArray_tag mxArray;
}

namespace {
template <typename T>
T Nothing() {
  return T();
}
}  // namespace

#define STUB_DEFINE(RET, NAME, PARAMS) \
  extern "C" RET NAME PARAMS {         \
    return Nothing<RET>();             \
  }
#define STUB_SKIP(RET, NAME, PARAMS)
#ifdef STUB_MX
#define HOST_FUNCTION_mx STUB_DEFINE
#define HOST_FUNCTION_mex STUB_SKIP
#else
#define HOST_FUNCTION_mx STUB_SKIP
#define HOST_FUNCTION_mex STUB_DEFINE
#endif
#define HOST_FUNCTION(LIB, RET, NAME, PARAMS) HOST_FUNCTION_##LIB(RET, NAME, PARAMS)

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include "host_functions.def"

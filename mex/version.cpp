// SPDX-License-Identifier: BSD-3-Clause
// The API version the modules were built for: the large-array interface with
// separate complex storage. MATLAB's own mex command compiles a version file of its
// own that defines this symbol, so builds through it leave this file out.
#include "host.h"

extern "C" MODULE_EXPORT void mexfilerequiredapiversion(unsigned int* built_by_rel,
                                                        unsigned int* target_api_ver) {
  *built_by_rel = 131450;
  *target_api_ver = 0;
}

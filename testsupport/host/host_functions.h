// SPDX-License-Identifier: BSD-3-Clause
// The host functions that the modules import, declared from the one list of them
// (mex/host_functions.def) with the list's own signatures and C linkage: mx.cpp and
// mex.cpp define them, and a definition that differs from its line of the list does
// not compile. That each library defines exactly its functions of the list, no
// more, is checked on the built libraries (tests/check_test_host.sh).
#pragma once

#include <cstddef>

#include "test_host.h"

#define HOST_FUNCTION(LIB, RET, NAME, PARAMS) extern "C" TESTHOST_EXPORT RET NAME PARAMS;
#include "host_functions.def"
#undef HOST_FUNCTION

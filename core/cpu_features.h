// Run-time choice of instruction set: the shipped code targets baseline x86-64 and
// uses wider vectors only where the processor reports them. Every kernel gives the
// same bits on either path. The detection itself lives in portable.h.
#pragma once

#include "portable.h"

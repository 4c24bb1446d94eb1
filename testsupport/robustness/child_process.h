// SPDX-License-Identifier: BSD-3-Clause
// Calls that must run in a process of their own (POSIX only): an address-space
// limit, once lowered, would starve the test program too.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "robustness/module_calls.h"

// The address sanitizer reserves a vast address space for itself and treats its
// exhaustion as fatal, so the address-space limit tests cannot run under it.
#ifdef ROBUSTNESS_UNDER_ASAN
#define SKIP_IF_ADDRESS_SPACE_RESERVED() \
  GTEST_SKIP() << "the address sanitizer reserves address space and treats exhaustion as fatal"
#else
#define SKIP_IF_ADDRESS_SPACE_RESERVED() (void)0
#endif

namespace robustness {
// The exit codes of every child, by what they say.
enum ChildCode {
  kChildOk = 0,
  kChildNoLimit = 10,
  kChildReturned = 11,
  kChildOtherError = 12,
  kChildLaterCallDiffers = 13,
  kChildBlocksLeft = 14,
  kChildArraysLeft = 15,
  kChildSetupFailed = 16,
  kChildLimitIgnored = 17,
  kChildCallFailed = 18,
  kChildWrongResult = 19,
  kChildRanOut = 20,
};

inline const char* DescribeChild(int code) {
  switch (code) {
    case kChildOk: return "ok";
    case kChildNoLimit: return "could not lower the address-space limit";
    case kChildReturned: return "the call returned normally although memory ran out";
    case kChildOtherError: return "the call failed with something other than the out-of-memory error";
    case kChildLaterCallDiffers: return "a later normal call gave a different result";
    case kChildBlocksLeft: return "the failed call left module heap blocks behind";
    case kChildArraysLeft: return "the failed call left host arrays behind";
    case kChildSetupFailed: return "setting up the inputs failed";
    case kChildLimitIgnored: return "the address-space limit is accepted but not enforced";
    case kChildCallFailed: return "the call failed";
    case kChildWrongResult: return "the call's result differs from the model's";
    case kChildRanOut: return "the call ran out of memory";
    default: return "the child ended abnormally";
  }
}

// Runs child() in a forked process and sets *code to its exit code; fails the
// test, leaving *code at -1, when the child ends by a signal.
template <class Child>
void RunInChildProcess(Child child, int* code) {
  *code = -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(child());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  *code = WEXITSTATUS(status);
}
}  // namespace robustness

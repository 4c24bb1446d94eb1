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

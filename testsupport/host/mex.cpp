// SPDX-License-Identifier: BSD-3-Clause
// libmex of the test host: error and warning reporting.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "test_host.h"

namespace testhost {
MexError::MexError(const std::string& message) : std::runtime_error(message) {}
MexError::MexError(const std::string& id, const std::string& message)
    : std::runtime_error(message), identifier(id) {}
MexError::~MexError() = default;

std::vector<Warning>& WarningLog() {
  static std::vector<Warning> log;
  return log;
}

namespace {
ExitFunction* exitSlot = nullptr;
}  // namespace

ExitFunction* SwapExitSlot(ExitFunction* slot) {
  ExitFunction* before = exitSlot;
  exitSlot = slot;
  return before;
}
}  // namespace testhost

namespace {
std::string Format(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}
}  // namespace

extern "C" TESTHOST_EXPORT void mexErrMsgTxt(const char* message) {
  testhost::CallLog().push_back("mexErrMsgTxt");
  throw testhost::MexError(message);
}

extern "C" TESTHOST_EXPORT void mexErrMsgIdAndTxt(const char* id, const char* format,
                                                                        ...) {
  testhost::CallLog().push_back("mexErrMsgIdAndTxt");
  va_list args;
  va_start(args, format);
  const std::string message = Format(format, args);
  va_end(args);
  throw testhost::MexError(id, message);
}

extern "C" TESTHOST_EXPORT void mexWarnMsgIdAndTxt(const char* id, const char* format,
                                                                         ...) {
  testhost::CallLog().push_back("mexWarnMsgIdAndTxt");
  va_list args;
  va_start(args, format);
  const std::string message = Format(format, args);
  va_end(args);
  testhost::WarningLog().push_back({id, message});
}

extern "C" TESTHOST_EXPORT int mexAtExit(void (*exitFunction)(void)) {
  testhost::CallLog().push_back("mexAtExit");
  testhost::ExitFunction* slot = testhost::SwapExitSlot(nullptr);
  testhost::SwapExitSlot(slot);
  if (slot != nullptr) *slot = exitFunction;
  return 0;
}

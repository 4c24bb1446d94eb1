// SPDX-License-Identifier: BSD-3-Clause
// libmex of the test host: error and warning reporting.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "host_functions.h"
#include "test_host.h"

namespace testhost {
// Turns a module's errors into C++ exceptions and records its warnings for tests to inspect. A
// warning goes to the log, then to the sink opened last, then to the unexpected tally unless a
// live ExpectWarnings names its identifier, and finally to the hook. This state is shared by the
// whole process and has no locks, so calls must not overlap across threads. The exit slot tells
// mexAtExit where to store a module's function.
std::vector<Warning>& WarningLog() {
  static std::vector<Warning> log;
  return log;
}

namespace {
std::function<void(const Warning&)>& Hook() {
  static std::function<void(const Warning&)> hook;
  return hook;
}
// Identifiers of the live ExpectWarnings, each object's in one entry.
std::vector<std::vector<std::string>>& Expected() {
  static std::vector<std::vector<std::string>> expected;
  return expected;
}
std::vector<std::vector<Warning>*>& Sinks() {
  static std::vector<std::vector<Warning>*> sinks;
  return sinks;
}
UnexpectedWarnings& Unexpected() {
  static UnexpectedWarnings unexpected;
  return unexpected;
}
// Unexpected warnings kept for the message; the count goes on beyond them.
constexpr std::size_t kKeptUnexpected = 8;

bool IsExpected(const std::string& id) {
  for (const auto& ids : Expected())
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
  return false;
}
ExitFunction* exitSlot = nullptr;
}  // namespace

WarningHook::WarningHook(std::function<void(const Warning&)> hook) : previous_(std::move(Hook())) {
  Hook() = std::move(hook);
}
WarningHook::~WarningHook() { Hook() = std::move(previous_); }

ExpectWarnings::ExpectWarnings(std::vector<std::string> identifiers) : count_(Expected().size()) {
  Expected().push_back(std::move(identifiers));
}
// Cuts the list back to its length before this object, so these guards must end in reverse order:
// ending an outer one first would drop the inner one's entry too.
ExpectWarnings::~ExpectWarnings() { Expected().resize(count_); }

void OpenWarningSink(std::vector<Warning>* sink) { Sinks().push_back(sink); }
// Needs a matching OpenWarningSink before it, since popping an empty vector is undefined.
void CloseWarningSink() { Sinks().pop_back(); }

UnexpectedWarnings TakeUnexpectedWarnings() { return std::exchange(Unexpected(), UnexpectedWarnings{}); }

ExitFunction* SwapExitSlot(ExitFunction* slot) {
  ExitFunction* before = exitSlot;
  exitSlot = slot;
  return before;
}
}  // namespace testhost

namespace {
std::string Format(const char* format, va_list args) {
  char buffer[1024];
  // Longer messages are cut to 1023 characters plus the terminating zero.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}
}  // namespace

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
  const testhost::Warning warning{id, message};
  testhost::WarningLog().push_back(warning);
  if (!testhost::Sinks().empty()) testhost::Sinks().back()->push_back(warning);
  if (!testhost::IsExpected(warning.identifier)) {
    testhost::UnexpectedWarnings& u = testhost::Unexpected();
    ++u.count;
    // Ten unexpected warnings give a count of 10 and the first 8 kept.
    if (u.first.size() < testhost::kKeptUnexpected) u.first.push_back(warning);
  }
  // A copy, so that a hook may replace itself.
  const std::function<void(const testhost::Warning&)> hook = testhost::Hook();
  // Runs after all the recording, so a hook that throws loses no record.
  if (hook) hook(warning);
}

extern "C" TESTHOST_EXPORT int mexAtExit(void (*exitFunction)(void)) {
  testhost::CallLog().push_back("mexAtExit");
  // The slot can only be read by swapping, so null goes in briefly and the old value goes back.
  // With no slot set, the function is dropped and the call still returns 0.
  testhost::ExitFunction* slot = testhost::SwapExitSlot(nullptr);
  testhost::SwapExitSlot(slot);
  if (slot != nullptr) *slot = exitFunction;
  return 0;
}

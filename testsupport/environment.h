// SPDX-License-Identifier: BSD-3-Clause
// Setting and clearing an environment variable of the test process, the same way on
// POSIX systems and on Windows (whose C runtime the modules share with the tests),
// and the guard that puts one back when a test ends.
#pragma once

#include <cstdlib>
#include <string>

namespace testenv {
inline void Set(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Afterwards getenv(name) is null.
inline void Clear(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// The one guard of a variable that a test changes: it notes the variable as it is
// when the guard is made and puts it back when the guard ends (its old value, or
// cleared when it had none), however the test ends.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    had_ = value != nullptr;
    if (had_) saved_ = value;
  }
  ~ScopedVariable() {
    if (had_) testenv::Set(name_, saved_);
    else testenv::Clear(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  // Sets the variable to value; null clears it.
  void Set(const char* value) const {
    if (value == nullptr) testenv::Clear(name_);
    else testenv::Set(name_, value);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string saved_;
};
}  // namespace testenv

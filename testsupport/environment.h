// SPDX-License-Identifier: BSD-3-Clause
// Setting and clearing an environment variable of the test process, the same way on
// POSIX systems and on Windows (whose C runtime the modules share with the tests).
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
}  // namespace testenv

// libmex of the test host: error reporting.
#include "test_host.h"

namespace testhost {
MexError::MexError(const std::string& message) : std::runtime_error(message) {}
MexError::~MexError() = default;
}  // namespace testhost

extern "C" TESTHOST_EXPORT void mexErrMsgTxt(const char* message) {
  testhost::CallLog().push_back("mexErrMsgTxt");
  throw testhost::MexError(message);
}

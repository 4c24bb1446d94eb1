// libmex of the test host: error reporting.
#include "test_host.h"

namespace testhost {
MexError::MexError(const std::string& message) : std::runtime_error(message) {}
MexError::~MexError() = default;
}  // namespace testhost

extern "C" __attribute__((visibility("default"))) void mexErrMsgTxt(const char* message) {
  testhost::CallLog().push_back("mexErrMsgTxt");
  throw testhost::MexError(message);
}

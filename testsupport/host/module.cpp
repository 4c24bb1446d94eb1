// The harness: loads a module file the way MATLAB does and calls it.
#include <dlfcn.h>

#include "test_host.h"

namespace testhost {

Module::Module(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
  entry_ = reinterpret_cast<Entry>(dlsym(handle_, "mexFunction"));
  version_ = reinterpret_cast<Version>(dlsym(handle_, "mexfilerequiredapiversion"));
  if (entry_ == nullptr || version_ == nullptr) {
    dlclose(handle_);
    throw std::runtime_error("module lacks its entry points: " + path);
  }
}

Module::~Module() { dlclose(handle_); }

CallResult Module::Call(int nlhs, const std::vector<const mxArray*>& inputs) const {
  CallResult result;
  // MATLAB always passes room for at least one output.
  std::vector<mxArray*> slots(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
  std::vector<const mxArray*> in(inputs);
  try {
    entry_(nlhs, slots.data(), static_cast<int>(in.size()), in.data());
  } catch (const MexError& e) {
    result.failed = true;
    result.error = e.what();
    result.identifier = e.identifier;
  }
  // Whatever the module left in the slots belongs to the host now.
  for (mxArray* a : slots) result.outputs.push_back(Wrap(a));
  return result;
}

std::pair<unsigned, unsigned> Module::ApiVersion() const {
  unsigned a = 0, b = 0;
  version_(&a, &b);
  return {a, b};
}

}  // namespace testhost

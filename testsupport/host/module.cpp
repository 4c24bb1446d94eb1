// SPDX-License-Identifier: BSD-3-Clause
// The harness: loads a module file the way MATLAB does and calls it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "test_host.h"

namespace testhost {

namespace {
#if defined(_WIN32)
void* Open(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* Open(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the module's function imports here, so one the host lacks fails the load
  // instead of a later call. RTLD_LOCAL keeps one module's mexFunction out of the symbol lookup of
  // others loaded after it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = std::string("dlopen failed: ") + dlerror();
  return handle;
}
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void Close(void* handle) { dlclose(handle); }
#endif
}  // namespace

Module::Module(const std::string& path) {
  std::string error;
  handle_ = Open(path, error);
  if (handle_ == nullptr) throw std::runtime_error(error + ": " + path);
  entry_ = reinterpret_cast<Entry>(Symbol(handle_, "mexFunction"));
  version_ = reinterpret_cast<Version>(Symbol(handle_, "mexfilerequiredapiversion"));
  if (entry_ == nullptr || version_ == nullptr) {
    // The destructor does not run for a constructor that throws, so the handle is released here.
    Close(handle_);
    throw std::runtime_error("module lacks its entry points: " + path);
  }
}

Module::~Module() {
  // Must come before Close: the registered function is code inside the module, which unloading may
  // unmap.
  if (exitFunction_ != nullptr && !skipExit_) exitFunction_();
  Close(handle_);
}

CallResult Module::Call(int nlhs, const std::vector<const mxArray*>& inputs) const {
  CallResult result;
  // Puts the outer call's slot back on every way out, including the rethrow below.
  struct Restore {
    ExitFunction* outer;
    ~Restore() { SwapExitSlot(outer); }
  } restore{SwapExitSlot(&exitFunction_)};
  // MATLAB always passes room for at least one output.
  std::vector<mxArray*> slots(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
  std::vector<const mxArray*> in(inputs);
  OpenWarningSink(&result.warnings);
  // Blocks are marked with the call depth: a call made inside another runs at depth 2, and its end
  // frees the blocks marked 2 but not the outer call's, marked 1.
  EnterModuleCall();
  try {
    entry_(nlhs, slots.data(), static_cast<int>(in.size()), in.data());
  } catch (const MexError& e) {
    // A host error is a result, not an exception, for the caller; control goes on to the common
    // cleanup, so blocks left behind by the raise are still freed and counted.
    result.failed = true;
    result.error = e.what();
    result.identifier = e.identifier;
  } catch (...) {
    // Other exceptions, such as the std::logic_error of a misused host function, reach the test,
    // but the depth and the sink, which points into the local result, must be undone first.
    LeaveModuleCall();
    CloseWarningSink();
    throw;
  }
  result.blocksLeft = LeaveModuleCall();
  CloseWarningSink();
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

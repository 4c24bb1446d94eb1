// SPDX-License-Identifier: BSD-3-Clause
// The project's own small host: the array and error operations that a module
// imports from libmx and libmex, and a harness that loads a built module file with
// dlopen (LoadLibrary on Windows) and calls its mexFunction, as MATLAB does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
typedef struct mxArray_tag mxArray;
}

// Marks what the host libraries export to the modules and to the harness.
#if defined(_WIN32)
#define TESTHOST_EXPORT __declspec(dllexport)
#else
#define TESTHOST_EXPORT __attribute__((visibility("default")))
#endif

namespace testhost {

enum class ClassId { Double, Single, Int32, Logical, Char, Cell, Struct };

// What the host's error raise throws; it never returns to the module.
class TESTHOST_EXPORT MexError : public std::runtime_error {
 public:
  MexError(const std::string& id, const std::string& message);
  ~MexError() override;
  std::string identifier;
};

// Warnings the module raised, in order.
struct Warning {
  std::string identifier, message;
};
std::vector<Warning>& WarningLog();

// Code that the host runs inside a warning, before the module goes on, as a
// debugger stop at a warning or a warning handler of MATLAB or Octave may run
// user code there. It may call a module again, or throw MexError (a warning turned
// into an error). Installed for the lifetime of the object; the previous hook is
// restored at its end.
class TESTHOST_EXPORT WarningHook {
 public:
  explicit WarningHook(std::function<void(const Warning&)> hook);
  ~WarningHook();
  WarningHook(const WarningHook&) = delete;
  WarningHook& operator=(const WarningHook&) = delete;

 private:
  std::function<void(const Warning&)> previous_;
};

// Warnings that a test means to provoke: while one of these lives, a warning with
// one of its identifiers is expected. Every other warning counts as unexpected;
// the test programs fail the running test on it (tests/warning_check.cpp).
class TESTHOST_EXPORT ExpectWarnings {
 public:
  explicit ExpectWarnings(std::vector<std::string> identifiers);
  ~ExpectWarnings();
  ExpectWarnings(const ExpectWarnings&) = delete;
  ExpectWarnings& operator=(const ExpectWarnings&) = delete;

 private:
  std::size_t count_;
};

// Unexpected warnings since the last TakeUnexpectedWarnings: their number, and the
// first few of them for the failure message. Taking them resets both.
struct UnexpectedWarnings {
  long count = 0;
  std::vector<Warning> first;
};
UnexpectedWarnings TakeUnexpectedWarnings();

// A host array. Arrays made with Virtual have their sizes but no data, for inputs
// too large to allocate that a module must reject before reading them. An array of
// more than two dimensions lists them in dims; m is the first and n the product of
// the others, as the host's column count is. Empty dims: a plain m x n matrix.
struct Array {
  std::size_t m = 0, n = 0;
  std::vector<std::size_t> dims;
  ClassId cls = ClassId::Double;
  bool complex = false, sparse = false, isVirtual = false;
  std::vector<double> data;
};

// Creation of arrays, owned by the caller through ArrayPtr.
struct ArrayDeleter {
  void operator()(mxArray* a) const;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

ArrayPtr Matrix(std::size_t m, std::size_t n, std::vector<double> columnMajor);
ArrayPtr Matrix(std::size_t m, std::size_t n);  // zeros
ArrayPtr Scalar(double v);
ArrayPtr Virtual(std::size_t m, std::size_t n);
// A double array of the given dimensions (two or more), elements 1, 2, 3, ...
ArrayPtr WithDims(std::vector<std::size_t> dims);
ArrayPtr OfClass(std::size_t m, std::size_t n, ClassId cls, bool complex = false, bool sparse = false);
ArrayPtr Wrap(mxArray* a);

Array& Get(mxArray* a);
const Array& Get(const mxArray* a);

// Number of arrays created by the module through mxCreateDoubleMatrix_730 and by
// the test through the functions above that are still alive.
long LiveArrays();

// mxMalloc blocks not yet freed, by the module or by the end of its call.
long LiveBlocks();
// The harness's marks of a module call's start and end: the end frees the blocks
// that the call took with mxMalloc and left, as MATLAB does, and returns how many.
void EnterModuleCall();
long LeaveModuleCall();

// Makes the module's array creations fail as a host's do when memory runs out:
// with k >= 0, creation number k from now on (0 the next) raises the host's own
// error, identifier kHostOutOfMemory, and no array is made; -1 (the default)
// fails none. An actual allocation failure of the test host raises the same.
void FailArrayCreation(long k);
inline const char* const kHostOutOfMemory = "testhost:outOfMemory";

// Host operations called by the module, in call order, e.g. "mxGetM".
std::vector<std::string>& CallLog();

// Result of one call: either the error message or the three outputs, and the
// warnings the call gave (not those of calls made inside it), in order.
struct CallResult {
  bool failed = false;
  std::string error, identifier;
  std::vector<ArrayPtr> outputs;
  std::vector<Warning> warnings;
  // mxMalloc blocks that the call left for the host to free.
  long blocksLeft = 0;
};

// The warnings of the module call now running go to the innermost sink; the
// harness opens one for each call and closes it when the call ends.
void OpenWarningSink(std::vector<Warning>* sink);
void CloseWarningSink();

// A module file loaded with dlopen (LoadLibrary), unloaded when destroyed. As
// MATLAB does, the function the module registered with mexAtExit runs first, on the
// destroying thread, unless SkipExitFunction was called (a host that never calls it).
class Module {
 public:
  explicit Module(const std::string& path);
  ~Module();
  void SkipExitFunction() { skipExit_ = true; }
  // Whether a call has registered an exit function.
  bool HasExitFunction() const { return exitFunction_ != nullptr; }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Calls mexFunction with nlhs outputs and the given inputs.
  CallResult Call(int nlhs, const std::vector<const mxArray*>& inputs) const;
  // The two numbers that mexfilerequiredapiversion stores.
  std::pair<unsigned, unsigned> ApiVersion() const;

 private:
  void* handle_ = nullptr;
  using Entry = void (*)(int, mxArray**, int, const mxArray**);
  using Version = void (*)(unsigned*, unsigned*);
  Entry entry_ = nullptr;
  Version version_ = nullptr;
  mutable void (*exitFunction_)() = nullptr;
  bool skipExit_ = false;
};

// Where mexAtExit records a function during a module's call: the harness points
// it at the calling Module's own slot for the length of each call (and gets the
// slot before back, for calls made from inside a call). Null: nowhere.
using ExitFunction = void (*)();
TESTHOST_EXPORT ExitFunction* SwapExitSlot(ExitFunction* slot);

}  // namespace testhost

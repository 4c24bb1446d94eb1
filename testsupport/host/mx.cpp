// SPDX-License-Identifier: BSD-3-Clause
// libmx of the test host: array access and creation, and the error type that the
// host raises.
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include "host_functions.h"
#include "test_host.h"

// Holds the host's array object and the functions that make, read and free it. Tests use the
// testhost functions, which return owning pointers, while modules use the C functions, which log
// their name and then work on the same struct. Both sides create through New and free through
// ArrayDeleter, which together keep the live count. Misuse that the host detects throws
// std::logic_error, and failed memory throws MexError.
struct mxArray_tag {
  testhost::Array array;
};

namespace testhost {
// Here rather than in libmex, which links this library: array creation raises it
// too, and a Windows DLL must resolve every symbol when it is linked.
MexError::MexError(const std::string& id, const std::string& message)
    : std::runtime_error(message), identifier(id) {}
MexError::~MexError() = default;

namespace {
long live = 0;
long failCreationAt = -1;  // see FailArrayCreation
// mxMalloc's blocks not yet freed, each with the depth of the module call that took
// it, and the depth of the call running now (0: none).
std::map<void*, int>& Blocks() {
  static std::map<void*, int> blocks;
  return blocks;
}
int callDepth = 0;

mxArray* New(Array a) {
  ++live;
  return new mxArray_tag{std::move(a)};
}
}  // namespace

void ArrayDeleter::operator()(mxArray* a) const {
  if (a == nullptr) return;
  --live;
  delete a;
}

ArrayPtr Matrix(std::size_t m, std::size_t n, std::vector<double> columnMajor) {
  if (columnMajor.size() != m * n) throw std::invalid_argument("matrix data has the wrong size");
  Array a;
  a.m = m;
  a.n = n;
  a.data = std::move(columnMajor);
  return ArrayPtr(New(std::move(a)));
}
ArrayPtr Matrix(std::size_t m, std::size_t n) { return Matrix(m, n, std::vector<double>(m * n, 0.0)); }
ArrayPtr Scalar(double v) { return Matrix(1, 1, {v}); }
ArrayPtr Virtual(std::size_t m, std::size_t n) {
  Array a;
  a.m = m;
  a.n = n;
  a.isVirtual = true;
  return ArrayPtr(New(std::move(a)));
}
ArrayPtr WithDims(std::vector<std::size_t> dims) {
  if (dims.size() < 2) throw std::invalid_argument("an array has at least two dimensions");
  Array a;
  a.m = dims[0];
  a.n = 1;
  for (std::size_t k = 1; k < dims.size(); ++k) a.n *= dims[k];
  a.data.resize(a.m * a.n);
  for (std::size_t i = 0; i < a.data.size(); ++i) a.data[i] = static_cast<double>(i + 1);
  if (dims.size() > 2) a.dims = std::move(dims);
  return ArrayPtr(New(std::move(a)));
}
ArrayPtr OfClass(std::size_t m, std::size_t n, ClassId cls, bool complex, bool sparse) {
  Array a;
  a.m = m;
  a.n = n;
  a.cls = cls;
  a.complex = complex;
  a.sparse = sparse;
  a.data.assign(m * n, 0.0);
  return ArrayPtr(New(std::move(a)));
}
ArrayPtr Wrap(mxArray* a) { return ArrayPtr(a); }
Array& Get(mxArray* a) { return a->array; }
const Array& Get(const mxArray* a) { return a->array; }
long LiveArrays() { return live; }
long LiveBlocks() { return static_cast<long>(Blocks().size()); }
void EnterModuleCall() { ++callDepth; }
long LeaveModuleCall() {
  long freed = 0;
  for (auto b = Blocks().begin(); b != Blocks().end();) {
    if (b->second >= callDepth) {
      std::free(b->first);
      b = Blocks().erase(b);
      ++freed;
    } else {
      ++b;
    }
  }
  --callDepth;
  return freed;
}
void FailArrayCreation(long k) { failCreationAt = k; }
std::vector<std::string>& CallLog() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace testhost

using testhost::CallLog;

extern "C" {
TESTHOST_EXPORT std::size_t mxGetM(const mxArray* a) {
  CallLog().push_back("mxGetM");
  return a->array.m;
}
TESTHOST_EXPORT std::size_t mxGetN(const mxArray* a) {
  CallLog().push_back("mxGetN");
  return a->array.n;
}
TESTHOST_EXPORT std::size_t mxGetNumberOfElements(const mxArray* a) {
  CallLog().push_back("mxGetNumberOfElements");
  return a->array.m * a->array.n;
}
TESTHOST_EXPORT std::size_t mxGetNumberOfDimensions_730(const mxArray* a) {
  CallLog().push_back("mxGetNumberOfDimensions_730");
  return a->array.dims.empty() ? 2 : a->array.dims.size();
}
TESTHOST_EXPORT double* mxGetPr(const mxArray* a) {
  CallLog().push_back("mxGetPr");
  if (a->array.isVirtual) throw std::logic_error("module read the data of a virtual array");
  return a->array.data.empty() ? nullptr : const_cast<double*>(a->array.data.data());
}
TESTHOST_EXPORT double mxGetScalar(const mxArray* a) {
  CallLog().push_back("mxGetScalar");
  if (a->array.isVirtual) throw std::logic_error("module read the data of a virtual array");
  return a->array.data.empty() ? 0.0 : a->array.data[0];
}
TESTHOST_EXPORT bool mxIsDouble(const mxArray* a) {
  CallLog().push_back("mxIsDouble");
  return a->array.cls == testhost::ClassId::Double;
}
TESTHOST_EXPORT bool mxIsComplex(const mxArray* a) {
  CallLog().push_back("mxIsComplex");
  return a->array.complex;
}
TESTHOST_EXPORT bool mxIsSparse(const mxArray* a) {
  CallLog().push_back("mxIsSparse");
  return a->array.sparse;
}
TESTHOST_EXPORT mxArray* mxCreateDoubleMatrix_730(std::size_t m, std::size_t n,
                                                                        int complexity) {
  CallLog().push_back("mxCreateDoubleMatrix_730");
  if (complexity != 0) throw std::logic_error("module asked for a complex matrix");
  // As MATLAB's does, a creation that cannot get its memory raises the host's own
  // error and does not return.
  const bool fail = testhost::failCreationAt == 0;
  if (testhost::failCreationAt >= 0) --testhost::failCreationAt;
  if (fail) throw testhost::MexError(testhost::kHostOutOfMemory, "Out of memory.");
  try {
    return testhost::Matrix(m, n).release();
  } catch (const std::bad_alloc&) {
    throw testhost::MexError(testhost::kHostOutOfMemory, "Out of memory.");
  } catch (const std::length_error&) {
    throw testhost::MexError(testhost::kHostOutOfMemory, "Out of memory.");
  }
}
TESTHOST_EXPORT void mxDestroyArray(mxArray* a) {
  CallLog().push_back("mxDestroyArray");
  testhost::ArrayDeleter()(a);
}
// As MATLAB's: a block the call does not free is freed when the call ends
// (Module::Call), and a block that cannot be had raises the host's error.
TESTHOST_EXPORT void* mxMalloc(std::size_t n) {
  CallLog().push_back("mxMalloc");
  void* p = std::malloc(n > 0 ? n : 1);
  if (p == nullptr) throw testhost::MexError(testhost::kHostOutOfMemory, "Out of memory.");
  testhost::Blocks()[p] = testhost::callDepth;
  return p;
}
TESTHOST_EXPORT void mxFree(void* p) {
  CallLog().push_back("mxFree");
  if (p == nullptr) return;
  if (testhost::Blocks().erase(p) == 0) throw std::logic_error("module freed a block it did not take");
  std::free(p);
}
}

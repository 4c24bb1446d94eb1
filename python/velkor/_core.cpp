// SPDX-License-Identifier: BSD-3-Clause
// The Python host layer: velkor._core.select and velkor._core.filter_dominated on
// NumPy arrays with one solution per row, handed to the same entry points of the
// library as the MEX modules (velkor.h). This file alone knows Python; the library
// is plain C++.
//
// A call reads and checks its arguments, gives its warnings and reads its settings
// from the environment while it holds the interpreter lock (a warning may run user
// code, which may call the package again; a write to os.environ holds the lock
// too). It then releases the interpreter lock for the work, which runs on state of
// its own: calls from several Python threads run side by side.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "feasibility.h"
#include "filtering.h"
#include "messages.h"
#include "parallel.h"
#include "portable.h"
#include "selection.h"
#include "velkor.h"

namespace {
using namespace velkor;

// The exception and warning classes of velkor._errors.
PyObject* gError = nullptr;        // VelkorError(ValueError)
PyObject* gMemoryError = nullptr;  // VelkorMemoryError(VelkorError, MemoryError)
PyObject* gWarning = nullptr;      // VelkorWarning(UserWarning)
PyObject* gWarn = nullptr;         // warnings.warn

// Python's main thread, the only one on which signal handlers run.
unsigned long gMainThread = 0;
// Calls whose work is running now, on any thread (for the tests: a child made by
// fork reads how many were in flight in its parent when it was made).
std::atomic<long> gInFlight{0};

// Owns one reference. Dropped only by a thread that holds the interpreter lock: a
// daemon thread that the interpreter ends while it takes the lock back is unwound
// without it, and then leaves the reference (the process is ending).
struct Ref {
  PyObject* p = nullptr;
  explicit Ref(PyObject* o = nullptr) : p(o) {}
  ~Ref() {
    if (p != nullptr && PyGILState_Check()) Py_DECREF(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// Sets the Python error class(identifier, message) with identifier "<module>:<reason>";
// returns null for the caller to return. O(1).
PyObject* Raise(PyObject* cls, const char* module, const char* reason, const char* message) {
  char id[64];
  std::snprintf(id, sizeof id, "%s:%s", module, reason);
  Ref exc(PyObject_CallFunction(cls, "ss", id, message));
  if (exc.p != nullptr) PyErr_SetObject(cls, exc.p);
  return nullptr;
}

// Gives VelkorWarning(identifier, message) through warnings.warn, pointing at the
// caller of the package's Python function. Returns false when the warning was
// turned into an exception (which is then set). Runs user code.
bool Warn(const char* module, const char* reason, const char* message) {
  char id[64];
  std::snprintf(id, sizeof id, "%s:%s", module, reason);
  Ref w(PyObject_CallFunction(gWarning, "ss", id, message));
  if (w.p == nullptr) return false;
  Ref r(PyObject_CallFunction(gWarn, "OOi", w.p, Py_None, 2));
  return r.p != nullptr;
}

// obj as a C-contiguous, aligned, native float64 array (a new reference): the array
// itself when it is one already, else one conversion. Raises <module>:notMatrix
// when twoD and obj is not 2-D, <module>:notRealDouble unless its values are
// booleans, integers or reals. O(size) for a conversion, O(1) otherwise.
PyArrayObject* AsDoubles(PyObject* obj, const char* module, const char* name, bool twoD) {
  char message[64];
  PyArrayObject* a = nullptr;
  if (PyArray_Check(obj)) {
    Py_INCREF(obj);
    a = reinterpret_cast<PyArrayObject*>(obj);
  } else if (!PyUnicode_Check(obj) && !PyBytes_Check(obj)) {
    a = reinterpret_cast<PyArrayObject*>(PyArray_FromAny(obj, nullptr, 0, 0, 0, nullptr));
    if (a == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
      PyErr_Clear();  // ragged nesting and the like: not an array of numbers
    }
  }
  Ref held(reinterpret_cast<PyObject*>(a));
  if (a != nullptr && twoD && PyArray_NDIM(a) != 2) {
    messages::NotMatrix(name, message, sizeof message);
    return reinterpret_cast<PyArrayObject*>(Raise(gError, module, "notMatrix", message));
  }
  const char kind = a != nullptr ? PyArray_DESCR(a)->kind : 'O';
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    messages::NotRealDouble(name, message, sizeof message);
    return reinterpret_cast<PyArrayObject*>(Raise(gError, module, "notRealDouble", message));
  }
  return reinterpret_cast<PyArrayObject*>(PyArray_FROM_OTF(held.p, NPY_DOUBLE, NPY_ARRAY_IN_ARRAY));
}

// One call's population: F rows, V values (null when none are given: all
// feasible), and sizes.
struct Inputs {
  Ref F, V;
  const double* f = nullptr;
  const double* v = nullptr;
  int32_t n = 0, fdim = 0;
  // F and V as the library reads them, in place.
  PopulationView View() const {
    PopulationView view;
    view.F = f;
    view.V = v;
    view.FDim = fdim;
    view.n = n;
    return view;
  }
};

// Reads and checks F (n, FDim) and V (at least n values, any shape; None: all
// feasible), then gives the shape warnings. Returns false with the exception set.
// O(n * FDim) when F needs a conversion, else O(1).
bool ReadInputs(const char* module, const char* call, PyObject* Fobj, PyObject* Vobj, Inputs& in) {
  PyArrayObject* F = AsDoubles(Fobj, module, "F", true);
  if (F == nullptr) return false;
  in.F.p = reinterpret_cast<PyObject*>(F);
  PyArrayObject* V = nullptr;
  if (Vobj != Py_None) {
    V = AsDoubles(Vobj, module, "V", false);
    if (V == nullptr) return false;
    in.V.p = reinterpret_cast<PyObject*>(V);
  }
  const npy_intp rows = PyArray_DIM(F, 0), cols = PyArray_DIM(F, 1);
  const npy_intp kMaxCount = (npy_intp{1} << 31) - 1;
  if (rows > kMaxCount || cols > kMaxCount || (rows != 0 && cols > (kMaxCount + 1) / rows)) {
    char message[64];
    messages::TooLarge("F", message, sizeof message);
    Raise(gError, module, "tooLarge", message);
    return false;
  }
  in.n = static_cast<int32_t>(rows);
  in.fdim = static_cast<int32_t>(cols);
  in.f = static_cast<const double*>(PyArray_DATA(F));
  if (V == nullptr) return true;
  const npy_intp size = PyArray_SIZE(V);
  if (size < rows) {
    char message[64];
    messages::ShortV("row", message, sizeof message);
    Raise(gError, module, "shortV", message);
    return false;
  }
  in.v = static_cast<const double*>(PyArray_DATA(V));
  char message[320];
  const bool transposed = cols > rows && size == cols;
  if (transposed) {
    std::snprintf(message, sizeof message,
                  "Solutions are rows, but F has more columns (%ld) than rows (%ld) and V has one value per column "
                  "of F. For one solution per column, call %s.",
                  static_cast<long>(cols), static_cast<long>(rows), call);
    if (!Warn(module, "transposedInput", message)) return false;
  }
  int longAxes = 0;
  for (int d = 0; d < PyArray_NDIM(V); ++d) longAxes += PyArray_DIM(V, d) > 1;
  // A matrix V, or (unless the transposed call explains it) more values than
  // solutions, such as the k * n constraint values of G flattened: only the first
  // n count, which is rarely what was meant.
  if (longAxes > 1 || (size > rows && !transposed)) {
    // The shape as NumPy prints it: (4,), (2, 3).
    char shape[96] = "(";
    for (int d = 0; d < PyArray_NDIM(V) && std::strlen(shape) < 70; ++d)
      std::snprintf(shape + std::strlen(shape), sizeof shape - std::strlen(shape), d ? ", %ld" : "%ld",
                    static_cast<long>(PyArray_DIM(V, d)));
    std::strcat(shape, PyArray_NDIM(V) == 1 ? ",)" : ")");
    std::snprintf(message, sizeof message,
                  "V has shape %s: the first n = %ld of its elements, in C order, are used, one per solution. "
                  "For constraints g(x) <= 0 held one row per solution in G, pass V = np.maximum(G, 0).sum(axis=1).",
                  shape, static_cast<long>(rows));
    if (!Warn(module, "vShape", message)) return false;
  }
  return true;
}

// Gives "<module>:nanObjective" once, with their count, when feasible solutions
// (V < 1e-5, or V <= 1e-5 when boundIncluded) hold a NaN objective; fate says what
// the module does with them. After the other warnings, before any module-wide
// variable is touched. Returns false when the warning was raised as an error.
// O(n * FDim).
bool WarnFailedEvaluations(const char* module, const Inputs& in, bool boundIncluded, const char* fate) {
  const long failed = CountFailedEvaluations(in.f, in.v, in.n, in.fdim, boundIncluded);
  if (failed == 0) return true;
  char message[320];
  messages::NaNObjective(failed, fate, message, sizeof message);
  return Warn(module, "nanObjective", message);
}

// Reads the survivor count: a real number (int, float, NumPy real scalar or
// one-element array), truncated toward zero, whose truncation lies in
// 0 .. 2^31-1. Returns -1 with the exception set otherwise. O(1).
int32_t ReadSurvivorCount(PyObject* N) {
  const char* module = "Velkor";
  bool number = PyFloat_Check(N) || PyLong_Check(N) || PyArray_IsScalar(N, Integer) ||
                PyArray_IsScalar(N, Floating) || PyArray_IsScalar(N, Bool);
  if (PyArray_Check(N)) {
    const char kind = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(N))->kind;
    number = kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
    if (number && PyArray_SIZE(reinterpret_cast<PyArrayObject*>(N)) != 1) {
      Raise(gError, module, "badN", messages::kBadN);
      return -1;
    }
  }
  if (!number) {
    char message[64];
    messages::NotRealDouble("N", message, sizeof message);
    Raise(gError, module, "notRealDouble", message);
    return -1;
  }
  Ref f(PyNumber_Float(N));
  const double t = f.p != nullptr ? std::trunc(PyFloat_AsDouble(f.p)) : NAN;
  if (f.p == nullptr) PyErr_Clear();  // an integer beyond the float range
  if (!(t >= 0.0 && t < 2147483648.0)) {
    Raise(gError, module, "badN", messages::kBadN);
    return -1;
  }
  return static_cast<int32_t>(t);
}

// The interrupt poll of a call on the main thread: every 50 ms at most (the time of
// the last look is the call's own, the context), takes the interpreter lock and
// runs Python's pending signal handlers; true when one raised (KeyboardInterrupt
// for Ctrl-C), whose exception stays set for the call to return. The library calls
// it on the calling thread only.
bool PollSignals(void* context) {
  auto& last = *static_cast<std::chrono::steady_clock::time_point*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(50)) return false;
  last = now;
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(state);
  return raised;
}

// How a call's core work ended, and for any other failure what it said.
enum class Ending { Done, OutOfMemory, Interrupted, Failed };
struct CoreEnding {
  Ending ending = Ending::Done;
  char what[160] = "";
};

// Runs work(poll) (an entry point of the library and the copy of its result) with
// the interpreter lock released, handing it the interrupt poll on the main thread
// (none elsewhere). Any exception is caught here, so that none leaves the
// extension, but a forced unwinding, which ends the thread: the interpreter ends a
// daemon thread that way when it takes the lock back after the interpreter has
// begun to end. Call with the interpreter lock held; raises nothing.
template <class Work>
CoreEnding RunInCore(Work& work) {
  const bool onMain = PyThread_get_thread_ident() == gMainThread;
  std::chrono::steady_clock::time_point lastPoll = std::chrono::steady_clock::now();
  const InterruptPoll poll = onMain ? InterruptPoll{&PollSignals, &lastPoll} : InterruptPoll{};
  CoreEnding ended;
  Ending& ending = ended.ending;
  gInFlight.fetch_add(1);
  Py_BEGIN_ALLOW_THREADS
  try {
    work(poll);
  } catch (const std::bad_alloc&) {
    ending = Ending::OutOfMemory;
  } catch (const std::length_error&) {
    ending = Ending::OutOfMemory;  // beyond the largest array the run time supports
  } catch (const Stopped&) {
    ending = Ending::Interrupted;
  } catch (const std::exception& e) {
    ending = Ending::Failed;
    std::snprintf(ended.what, sizeof ended.what, "%s", e.what());
  }
  PORTABLE_RETHROW_FORCED_UNWIND
  catch (...) {
    ending = Ending::Failed;
    std::snprintf(ended.what, sizeof ended.what, "an exception of unknown type");
  }
  gInFlight.fetch_sub(1);
  Py_END_ALLOW_THREADS
  return ended;
}

// Turns a failed ending into its Python exception; returns null. The interrupt's
// own exception (KeyboardInterrupt, or what the handler raised) is set already.
PyObject* RaiseEnding(const CoreEnding& ended, const char* module, int32_t n, std::size_t workingBytes) {
  if (ended.ending == Ending::Failed) {
    char message[256];
    messages::InternalError(ended.what, message, sizeof message);
    return Raise(gError, module, "internalError", message);
  }
  if (ended.ending == Ending::Interrupted) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);  // the poll leaves it set: never the case
    return nullptr;
  }
  char message[160];
  messages::OutOfMemory(n, workingBytes, message, sizeof message);
  return Raise(gMemoryError, module, "outOfMemory", message);
}

// The positions as a new 1-D int64 array, made after the work, so that it holds no
// memory the work needs; before it is made, the kept workers that no call uses are
// ended where an address-space limit leaves too little room for it. Null with
// MemoryError set when it cannot be made.
PyObject* Indices(const std::vector<int32_t>& positions) {
  npy_intp count = static_cast<npy_intp>(positions.size());
  if (count > 512) EndIdleWorkersWhenRoomBelow(static_cast<std::size_t>(count) * sizeof(int64_t) + (1 << 20));
  PyArrayObject* result = reinterpret_cast<PyArrayObject*>(PyArray_SimpleNew(1, &count, NPY_INT64));
  if (result == nullptr) return nullptr;
  int64_t* idx = static_cast<int64_t*>(PyArray_DATA(result));
  for (npy_intp c = 0; c < count; ++c) idx[c] = positions[static_cast<std::size_t>(c)];
  return reinterpret_cast<PyObject*>(result);
}

// velkor._core.select(F, N, V=None): the survivors' row indices, best first.
// Costs what Select costs, plus O(n) for the load; raises VelkorError for bad
// input, VelkorMemoryError, KeyboardInterrupt.
PyObject* PySelect(PyObject*, PyObject* args) {
  const char* module = "Velkor";
  PyObject *Fobj, *Nobj, *Vobj = Py_None;
  if (!PyArg_ParseTuple(args, "OO|O", &Fobj, &Nobj, &Vobj)) return nullptr;
  Inputs in;
  if (!ReadInputs(module, "velkor.select(F.T, N, V)", Fobj, Vobj, in)) return nullptr;
  const int32_t wanted = ReadSurvivorCount(Nobj);
  if (wanted < 0 || !WarnFailedEvaluations(module, in, false, kVelkorFailedFate)) return nullptr;
  const int32_t count = wanted <= in.n ? wanted : in.n;
  std::vector<int32_t> kept;
  const Settings settings = SettingsFrom(std::getenv);
  auto work = [&](InterruptPoll poll) { kept = SelectSurvivors(in.View(), count, settings, poll); };
  const CoreEnding ended = RunInCore(work);
  if (ended.ending != Ending::Done)
    return RaiseEnding(ended, module, in.n, SelectionWorkingBytes(in.n, in.fdim, settings));
  return Indices(kept);
}

// velkor._core.filter_dominated(F, V=None): the survivors' ascending row indices.
// Costs what FilterDominated costs; raises as PySelect does.
PyObject* PyFilterDominated(PyObject*, PyObject* args) {
  const char* module = "Quastel";
  PyObject *Fobj, *Vobj = Py_None;
  if (!PyArg_ParseTuple(args, "O|O", &Fobj, &Vobj)) return nullptr;
  Inputs in;
  if (!ReadInputs(module, "velkor.filter_dominated(F.T, V)", Fobj, Vobj, in) ||
      !WarnFailedEvaluations(module, in, true, kQuastelFailedFate))
    return nullptr;
  std::vector<int32_t> kept;
  const Settings settings = SettingsFrom(std::getenv);
  auto work = [&](InterruptPoll poll) { kept = velkor::FilterDominated(in.View(), settings, poll); };
  const CoreEnding ended = RunInCore(work);
  if (ended.ending != Ending::Done) return RaiseEnding(ended, module, in.n, FilterWorkingBytes(in.n, in.fdim));
  return Indices(kept);
}

// Ends the kept worker threads (registered with atexit; they start again when a
// call wants them). Leaves them to a call that uses them.
PyObject* Shutdown(PyObject*, PyObject*) {
  Py_BEGIN_ALLOW_THREADS
  ShutdownThreads();
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

// The worker threads kept between calls (for the tests).
PyObject* KeptThreadCount(PyObject*, PyObject*) { return PyLong_FromLong(KeptThreads()); }

// Calls whose work was running when this was asked (for the tests).
PyObject* CallsInFlight(PyObject*, PyObject*) { return PyLong_FromLong(gInFlight.load()); }

PyMethodDef kMethods[] = {
    {"select", PySelect, METH_VARARGS, "select(F, N, V=None) -> indices; see velkor.select."},
    {"filter_dominated", PyFilterDominated, METH_VARARGS,
     "filter_dominated(F, V=None) -> indices; see velkor.filter_dominated."},
    {"_shutdown", Shutdown, METH_NOARGS, "Ends the kept worker threads."},
    {"_kept_threads", KeptThreadCount, METH_NOARGS, "The worker threads kept between calls."},
    {"_calls_in_flight", CallsInFlight, METH_NOARGS, "Calls whose work is running, on any thread."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velkor._core", "The core stages on NumPy arrays.", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

// Fetches attribute name of module `from` into *out (a new reference).
bool Fetch(const char* from, const char* name, PyObject** out) {
  Ref m(PyImport_ImportModule(from));
  if (m.p == nullptr) return false;
  *out = PyObject_GetAttrString(m.p, name);
  return *out != nullptr;
}
}  // namespace

PyMODINIT_FUNC PyInit__core(void) {
  import_array();
  if (!Fetch("velkor._errors", "VelkorError", &gError) ||
      !Fetch("velkor._errors", "VelkorMemoryError", &gMemoryError) ||
      !Fetch("velkor._errors", "VelkorWarning", &gWarning) || !Fetch("warnings", "warn", &gWarn))
    return nullptr;
  PyObject* main = nullptr;
  if (!Fetch("threading", "main_thread", &main)) return nullptr;
  Ref mainRef(main);
  Ref thread(PyObject_CallNoArgs(main));
  Ref ident(thread.p != nullptr ? PyObject_GetAttrString(thread.p, "ident") : nullptr);
  if (ident.p == nullptr) return nullptr;
  gMainThread = PyLong_AsUnsignedLong(ident.p);
  PyObject* module = PyModule_Create(&kModule);
  if (module != nullptr && PyModule_AddStringConstant(module, "__version__", VELKOR_VERSION) != 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

// SPDX-License-Identifier: BSD-3-Clause
// The Python host layer: velkor._core.select and velkor._core.filter_dominated on
// buffers of doubles with one solution per row, handed to the same entry points of
// the library as the MEX modules (velkor.h). This file alone knows Python; the
// library is plain C++. It needs Python's headers only: F and V are read through
// the buffer protocol (velkor/__init__.py hands in C-contiguous float64 arrays, and
// any other object with such a buffer, a 2-D memoryview of an array.array say,
// serves too), and the survivors' positions come back as a bytearray of int64,
// which velkor/__init__.py views as a NumPy array without a copy. Built with
// Py_LIMITED_API for Python 3.11 and later (one extension for all of them),
// without it for 3.9 and 3.10.
//
// A call reads and checks its arguments, gives its warnings and reads its settings
// from the environment while it holds the interpreter lock (a warning may run user
// code, which may call the package again; a write to os.environ holds the lock
// too). It then releases the interpreter lock for the work, which runs on state of
// its own: calls from several Python threads run side by side.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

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

#include "value_warnings.h"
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

// Owns one reference, dropped with the interpreter lock held (a Ref never lives
// across the work, where the lock is released).
struct Ref {
  PyObject* p = nullptr;
  explicit Ref(PyObject* o = nullptr) : p(o) {}
  ~Ref() { Py_XDECREF(p); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// A buffer held for one call. `locked` is the call's note of whether it holds the
// interpreter lock: a daemon thread that the interpreter ends while it takes the
// lock back after the work is unwound without it, and then leaves the buffer (the
// process is ending) rather than release it without the lock.
struct Buffer {
  Py_buffer view{};
  bool held = false;
  const bool* locked = nullptr;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    if (held && (locked == nullptr || *locked)) PyBuffer_Release(&view);
  }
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

// Whether a buffer's format is one native double.
bool IsDouble(const Py_buffer& view) {
  const char* f = view.format != nullptr ? view.format : "B";
  if (f[0] == '@' || f[0] == '=') ++f;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_WIN32)
  if (f[0] == '<') ++f;
#endif
  return f[0] == 'd' && f[1] == '\0' && view.itemsize == static_cast<Py_ssize_t>(sizeof(double));
}

// Acquires obj's buffer as C-contiguous native doubles into b; raises
// <module>:notRealDouble for argument `name` otherwise (velkor/__init__.py converts
// every real array before, so only a direct caller meets this). O(1).
bool ReadDoubles(PyObject* obj, const char* module, const char* name, Buffer& b) {
  if (PyObject_GetBuffer(obj, &b.view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0) {
    b.held = true;
    if (IsDouble(b.view)) return true;
  } else {
    PyErr_Clear();
  }
  char message[64];
  messages::NotRealDouble(name, message, sizeof message);
  Raise(gError, module, "notRealDouble", message);
  return false;
}

// A buffer's shape as NumPy prints it: (4,), (2, 3).
void ShapeText(const Py_buffer& view, char* text, std::size_t size) {
  std::snprintf(text, size, "(");
  for (int d = 0; d < view.ndim && std::strlen(text) + 24 < size; ++d)
    std::snprintf(text + std::strlen(text), size - std::strlen(text), d ? ", %ld" : "%ld",
                  static_cast<long>(view.shape[d]));
  std::snprintf(text + std::strlen(text), size - std::strlen(text), view.ndim == 1 ? ",)" : ")");
}

// One call's population: F rows, V values (null when none are given: all
// feasible), and sizes.
struct Inputs {
  bool locked = true;  // whether the call holds the interpreter lock (RunInCore)
  Buffer F, V;
  bool hasV = false;
  Inputs() { F.locked = V.locked = &locked; }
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

// Gives <module>:vShape for a V of shape `vShape` (size elements) read by n
// solutions, with the sum of constraint values that fits its shape: one column per
// solution in G (k, n) sums axis 0, one row per solution (n, k) axis 1. Returns
// false when the warning was raised as an error.
bool WarnVShape(const char* module, const Py_buffer& V, Py_ssize_t n) {
  using messages::ConstraintLayout;
  const ConstraintLayout layout =
      V.ndim == 2 ? messages::LayoutOfV(static_cast<std::size_t>(V.shape[0]), static_cast<std::size_t>(V.shape[1]),
                                        static_cast<std::size_t>(n))
                  : ConstraintLayout::Either;
  const char* fix = layout == ConstraintLayout::ColumnPerSolution
                        ? "held one column per solution in G (shape (k, n)), pass V = np.maximum(G, 0).sum(axis=0)"
                    : layout == ConstraintLayout::RowPerSolution
                        ? "held one row per solution in G (shape (n, k)), pass V = np.maximum(G, 0).sum(axis=1)"
                        : "held one row per solution in G (shape (n, k)), pass V = np.maximum(G, 0).sum(axis=1); "
                          "with one column per solution (shape (k, n)), V = np.maximum(G, 0).sum(axis=0)";
  char shape[96], message[400];
  ShapeText(V, shape, sizeof shape);
  messages::VShapeArray(shape, static_cast<long>(n), "C order", fix, message, sizeof message);
  return Warn(module, "vShape", message);
}

// Reads and checks F (n, FDim) and V (at least n values, any shape; None: all
// feasible), then gives the shape warnings: <module>:transposedInput when F looks
// like one solution per column (more columns than rows, and V with one value per
// column, or without V more than messages::kTransposedColumns columns and a row
// at least),
// <module>:vShape. `call` is the call with transposed inputs. Returns false with
// the exception set. O(1).
bool ReadInputs(const char* module, const char* call, PyObject* Fobj, PyObject* Vobj, Inputs& in) {
  if (!ReadDoubles(Fobj, module, "F", in.F)) return false;
  const Py_buffer& F = in.F.view;
  if (F.ndim != 2) {
    char message[64];
    messages::NotMatrix("F", message, sizeof message);
    Raise(gError, module, "notMatrix", message);
    return false;
  }
  in.hasV = Vobj != Py_None;
  if (in.hasV && !ReadDoubles(Vobj, module, "V", in.V)) return false;
  const Py_ssize_t rows = F.shape[0], cols = F.shape[1];
  const Py_ssize_t kMaxCount = (Py_ssize_t{1} << 31) - 1;
  if (rows > kMaxCount || cols > kMaxCount || (rows != 0 && cols > (kMaxCount + 1) / rows)) {
    char message[64];
    messages::TooLarge("F", message, sizeof message);
    Raise(gError, module, "tooLarge", message);
    return false;
  }
  in.n = static_cast<int32_t>(rows);
  in.fdim = static_cast<int32_t>(cols);
  in.f = static_cast<const double*>(F.buf);
  const Py_ssize_t size = in.hasV ? in.V.view.len / static_cast<Py_ssize_t>(sizeof(double)) : 0;
  if (in.hasV && size < rows) {
    char message[64];
    messages::ShortV("row", message, sizeof message);
    Raise(gError, module, "shortV", message);
    return false;
  }
  if (in.hasV) in.v = static_cast<const double*>(in.V.view.buf);
  char message[320];
  const bool transposed = messages::LooksTransposed(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols),
                                                   in.hasV, static_cast<std::size_t>(size));
  if (transposed) {
    messages::TransposedInput("rows", "columns", static_cast<std::size_t>(cols), static_cast<std::size_t>(rows),
                              in.hasV ? messages::kVPerOtherColumn : messages::kManyColumns, call, message,
                              sizeof message);
    if (!Warn(module, "transposedInput", message)) return false;
  }
  if (!in.hasV) return true;
  int longAxes = 0;
  for (int d = 0; d < in.V.view.ndim; ++d) longAxes += in.V.view.shape[d] > 1;
  // A matrix V, or (unless the transposed call explains it) more values than
  // solutions, such as the k * n constraint values of G flattened: only the first
  // n count, which is rarely what was meant.
  if ((longAxes > 1 || (size > rows && !transposed)) && !WarnVShape(module, in.V.view, rows)) return false;
  return true;
}

// Gives the warnings about the values (core/value_warnings.h), after the shape
// warnings. Returns false when a warning was raised as an error. O(n * FDim).
bool WarnAboutValues(const char* module, const Inputs& in, const Fates& fates) {
  return GiveValueWarnings(in.f, in.v, in.n, in.fdim, fates,
                           [&](const char* reason, const char* message) { return Warn(module, reason, message); });
}

// Reads the survivor count, which velkor/__init__.py hands in as an int or a
// float: truncated toward zero, it must lie in 0 .. 2^31-1. Returns -1 with the
// exception set otherwise. O(1).
int32_t ReadSurvivorCount(PyObject* N) {
  const char* module = "Velkor";
  if (!PyFloat_Check(N) && !PyLong_Check(N)) {
    char message[64];
    messages::NotRealDouble("N", message, sizeof message);
    Raise(gError, module, "notRealDouble", message);
    return -1;
  }
  double value = PyFloat_AsDouble(N);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // an integer beyond the float range
    value = NAN;
  }
  const double t = std::trunc(value);
  if (!(t >= 0.0 && t < 2147483648.0)) {
    Raise(gError, module, "badN", messages::kBadNPython);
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
CoreEnding RunInCore(Work& work, bool& locked) {
  const bool onMain = PyThread_get_thread_ident() == gMainThread;
  std::chrono::steady_clock::time_point lastPoll = std::chrono::steady_clock::now();
  const InterruptPoll poll = onMain ? InterruptPoll{&PollSignals, &lastPoll} : InterruptPoll{};
  CoreEnding ended;
  Ending& ending = ended.ending;
  gInFlight.fetch_add(1);
  locked = false;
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
  locked = true;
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

// The positions as a new bytearray of int64 in the machine's order, made after the
// work, so that it holds no memory the work needs; before it is made, the kept
// workers that no call uses are ended where an address-space limit leaves too
// little room for it. Null with MemoryError set when it cannot be made.
PyObject* Indices(const std::vector<int32_t>& positions) {
  const std::size_t count = positions.size();
  if (count > 512) EndIdleWorkersWhenRoomBelow(count * sizeof(int64_t) + (1 << 20));
  PyObject* result = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * sizeof(int64_t)));
  if (result == nullptr) return nullptr;
  char* bytes = PyByteArray_AsString(result);
  for (std::size_t c = 0; c < count; ++c) {
    const int64_t index = positions[c];
    std::memcpy(bytes + c * sizeof index, &index, sizeof index);
  }
  return result;
}

// velkor._core.select(F, N, V=None): the survivors' row indices, best first.
// Costs what SelectSurvivors costs; raises VelkorError for bad input,
// VelkorMemoryError, KeyboardInterrupt.
PyObject* PySelect(PyObject*, PyObject* args) {
  const char* module = "Velkor";
  PyObject *Fobj, *Nobj, *Vobj = Py_None;
  if (!PyArg_ParseTuple(args, "OO|O", &Fobj, &Nobj, &Vobj)) return nullptr;
  Inputs in;
  const char* call = Vobj == Py_None ? "velkor.select(F.T, N)" : "velkor.select(F.T, N, V)";
  if (!ReadInputs(module, call, Fobj, Vobj, in)) return nullptr;
  const int32_t wanted = ReadSurvivorCount(Nobj);
  if (wanted < 0 || !WarnAboutValues(module, in, kVelkorFates)) return nullptr;
  const int32_t count = wanted <= in.n ? wanted : in.n;
  std::vector<int32_t> kept;
  const Settings settings = SettingsFrom(std::getenv);
  auto work = [&](InterruptPoll poll) { kept = SelectSurvivors(in.View(), count, settings, poll); };
  const CoreEnding ended = RunInCore(work, in.locked);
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
  const char* call = Vobj == Py_None ? "velkor.filter_dominated(F.T)" : "velkor.filter_dominated(F.T, V)";
  if (!ReadInputs(module, call, Fobj, Vobj, in) || !WarnAboutValues(module, in, kQuastelFates)) return nullptr;
  std::vector<int32_t> kept;
  const Settings settings = SettingsFrom(std::getenv);
  auto work = [&](InterruptPoll poll) { kept = velkor::FilterDominated(in.View(), settings, poll); };
  const CoreEnding ended = RunInCore(work, in.locked);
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
    {"select", PySelect, METH_VARARGS, "select(F, N, V=None) -> bytearray of int64; see velkor.select."},
    {"filter_dominated", PyFilterDominated, METH_VARARGS,
     "filter_dominated(F, V=None) -> bytearray of int64; see velkor.filter_dominated."},
    {"_shutdown", Shutdown, METH_NOARGS, "Ends the kept worker threads."},
    {"_kept_threads", KeptThreadCount, METH_NOARGS, "The worker threads kept between calls."},
    {"_calls_in_flight", CallsInFlight, METH_NOARGS, "Calls whose work is running, on any thread."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velkor._core",
                       "The core stages on buffers of doubles (velkor.select and velkor.filter_dominated "
                       "prepare them).",
                       -1, kMethods, nullptr, nullptr, nullptr, nullptr};

// Fetches attribute name of module `from` into *out (a new reference).
bool Fetch(const char* from, const char* name, PyObject** out) {
  Ref m(PyImport_ImportModule(from));
  if (m.p == nullptr) return false;
  *out = PyObject_GetAttrString(m.p, name);
  return *out != nullptr;
}
}  // namespace

PyMODINIT_FUNC PyInit__core(void) {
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

// SPDX-License-Identifier: BSD-3-Clause
// The R host layer: the .Call entry points of select_survivors and filter_dominated
// on R matrices and data frames with one solution per row, handed to the same entry
// points of the library as the MEX modules and the Python package (velkor.h). This
// file alone knows R; the library is plain C++.
//
// A call runs in three phases, kept apart because R reports its own errors (an
// allocation that fails, an interrupt) by a long jump, which must never cross a C++
// frame that has something to destroy:
//   - Reading, with R's API and plain values only: the arguments are checked in the
//     order of the modules' error table, the warnings found, the settings read from
//     the environment, and every R allocation made. A problem goes back to R as a
//     list of (kind, reason, message), which the R side raises as conditions; the
//     call then does no work, and after warnings it is made again with `warned`
//     set. Warnings are raised by R before any work, so that a handler may call the
//     package again or turn them into errors with nothing left behind.
//   - Work, in C++ with every exception caught and no R object made: the objectives
//     go into the library's layout (FDim x n, one solution after another: an R
//     matrix is n x FDim column-major, so this is its transpose), the entry point
//     runs and the positions are written, 1-based. Between blocks of work the library
//     asks the poll, on R's thread, whether R has an interrupt pending.
//   - Ending: a jump that R began during the poll (Ctrl-C, or what a condition
//     handler did) goes on from where it was stopped, with no C++ frame left.
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "filtering.h"
#include "messages.h"
#include "parallel.h"
#include "portable.h"
#include "selection.h"
#include "value_warnings.h"
#include "velkor.h"

// After the C++ headers: without the remapping, Rinternals.h defines macros such as
// length and error that clash with the standard library.
#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

// Fast math changes results: the package's bits would no longer be the other hosts'.
#if defined(__FAST_MATH__)
#error "velkor is built without fast math (R's C++ flags carry -ffast-math or -Ofast): remove it from ~/.R/Makevars"
#endif

namespace {
using namespace velkor;

// What differs between the two entry points.
struct Module {
  const char* transposed;     // the call with F transposed, for transposedInput
  const char* transposedNoV;  // the same call without V
  Fates fates;                // what happens to the values the value warnings name
};
constexpr Module kSelect{"select_survivors(t(F), N, V)",
                         "select_survivors(t(F), N)",
                         kVelkorFates};
constexpr Module kFilter{"filter_dominated(t(F), V)",
                         "filter_dominated(t(F))",
                         kQuastelFates};

// One column of numbers: doubles, or R integers or logicals (NA_INTEGER is NA).
struct Column {
  const double* real = nullptr;
  const int* ints = nullptr;
  double At(R_xlen_t i) const {
    if (real != nullptr) return real[i];
    return ints[i] == NA_INTEGER ? NA_REAL : static_cast<double>(ints[i]);
  }
};

// A table of numbers as R keeps it: `cols` columns of `rows` values each (a
// matrix's columns lie one after another; a data frame's are its elements).
struct Table {
  Column* column = nullptr;  // cols entries, from R_alloc
  R_xlen_t rows = 0, cols = 0;
  // Value k in storage order (as.vector of a matrix, a data frame's columns one
  // after another).
  double At(R_xlen_t k) const { return column[k / rows].At(k % rows); }
};

// One call's arguments as read: plain values, pointers into R's objects (alive for
// the call: they are its arguments) and R_alloc storage, freed by R at the call's end.
struct Arguments {
  Table F;
  Table V;  // no columns when V is NULL (every solution feasible)
  bool hasV = false;
  R_xlen_t vSize = 0;
  int32_t n = 0, fdim = 0, count = 0;  // count: Velkor's survivors, min(N, n)
  Settings settings;
  int* kept = nullptr;  // Quastel's survivors, n places from R_alloc
};

// The problems found while reading or working, as plain values: at most one error,
// or the warnings (one of each of the five at most), each (kind, reason, message);
// Take makes the list handed back to R.
struct Problems {
  struct Entry {
    const char* kind;
    const char* reason;
    char message[640];
  };
  Entry entry[5];
  int count = 0;
  void Add(const char* kind, const char* reason, const char* message) {
    Entry& e = entry[count++];
    e.kind = kind;
    e.reason = reason;
    std::snprintf(e.message, sizeof e.message, "%s", message);
  }
  // An error whose text is the common one for the argument `name` (`text`, from
  // core/messages.h) followed by `hint`, which says what R was given and wants.
  void Refuse(const char* reason, void (*text)(const char*, char*, std::size_t), const char* name,
              const char* hint) {
    char message[320];
    text(name, message, sizeof message);
    std::strncat(message, hint, sizeof message - std::strlen(message) - 1);
    Add("error", reason, message);
  }
  // R_NilValue when there are none.
  SEXP Take() const {
    if (count == 0) return R_NilValue;
    SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
    for (int i = 0; i < count; ++i) {
      SEXP e = Rf_allocVector(STRSXP, 3);
      SET_VECTOR_ELT(list, i, e);
      SET_STRING_ELT(e, 0, Rf_mkChar(entry[i].kind));
      SET_STRING_ELT(e, 1, Rf_mkChar(entry[i].reason));
      SET_STRING_ELT(e, 2, Rf_mkCharCE(entry[i].message, CE_UTF8));
    }
    UNPROTECT(1);
    return list;
  }
};

// What an object is, in R's words, for the messages: "a character matrix", "NULL".
void Describe(SEXP x, char* out, std::size_t size) {
  if (x == R_NilValue) {
    std::snprintf(out, size, "NULL");
    return;
  }
  if (Rf_isFactor(x)) {
    std::snprintf(out, size, "a factor");
    return;
  }
  const SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  const int dims = Rf_length(dim);
  const char* type = TYPEOF(x) == VECSXP ? "list" : Rf_type2char(TYPEOF(x));
  const char* shape = dims == 2 ? "matrix" : dims > 2 ? "array" : Rf_isVectorAtomic(x) ? "vector" : "";
  const char* article = std::strchr("aeiou", type[0]) != nullptr ? "an" : "a";
  std::snprintf(out, size, "%s %s%s%s", article, type, shape[0] ? " " : "", shape);
}

bool IsNumbers(SEXP x) { return TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP || TYPEOF(x) == LGLSXP; }

Column ColumnOf(SEXP x, R_xlen_t offset) {
  Column c;
  if (TYPEOF(x) == REALSXP)
    c.real = REAL(x) + offset;
  else
    c.ints = (TYPEOF(x) == INTSXP ? INTEGER(x) : LOGICAL(x)) + offset;
  return c;
}

// The columns of a data frame, into t; false with `why` set when one is not plain
// numbers (a character, factor, list or classed column such as a Date).
bool ReadFrame(SEXP x, const char* name, Table& t, char* why, std::size_t size) {
  t.cols = XLENGTH(x);
  if (t.cols > 0) {
    t.rows = XLENGTH(VECTOR_ELT(x, 0));
  } else {
    SEXP rowNames = Rf_getAttrib(x, R_RowNamesSymbol);
    t.rows = Rf_xlength(rowNames);
  }
  t.column = reinterpret_cast<Column*>(R_alloc(static_cast<std::size_t>(t.cols) + 1, sizeof(Column)));
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  for (R_xlen_t c = 0; c < t.cols; ++c) {
    SEXP col = VECTOR_ELT(x, c);
    const bool plain = IsNumbers(col) && !Rf_isFactor(col) && Rf_getAttrib(col, R_DimSymbol) == R_NilValue &&
                       (!OBJECT(col) || Rf_inherits(col, "AsIs"));
    if (!plain || XLENGTH(col) != t.rows) {
      char what[96];
      if (OBJECT(col) && !Rf_isFactor(col) && IsNumbers(col)) {
        std::snprintf(what, sizeof what, "of class %s", CHAR(STRING_ELT(Rf_getAttrib(col, R_ClassSymbol), 0)));
      } else {
        Describe(col, what, sizeof what);
      }
      const char* label = TYPEOF(names) == STRSXP ? Rf_translateCharUTF8(STRING_ELT(names, c)) : "";
      std::snprintf(why, size,
                    " Column %ld (\"%.40s\") of the data frame %s is %s; give numeric, integer or logical columns.",
                    static_cast<long>(c + 1), label, name, what);
      return false;
    }
    t.column[c] = ColumnOf(col, 0);
  }
  return true;
}

// A matrix, array or vector of numbers as a table of its columns (a vector or an
// array of more than two dimensions: one column, in storage order).
void ReadNumbers(SEXP x, Table& t) {
  const SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (Rf_length(dim) == 2) {
    t.rows = INTEGER(dim)[0];
    t.cols = INTEGER(dim)[1];
  } else {
    t.rows = XLENGTH(x);
    t.cols = 1;
  }
  t.column = reinterpret_cast<Column*>(R_alloc(static_cast<std::size_t>(t.cols) + 1, sizeof(Column)));
  for (R_xlen_t c = 0; c < t.cols; ++c) t.column[c] = ColumnOf(x, c * t.rows);
}

bool IsFrame(SEXP x) { return TYPEOF(x) == VECSXP && Rf_inherits(x, "data.frame"); }

// Reads F: a numeric, integer or logical matrix, or a data frame of such columns.
bool ReadObjectives(SEXP F, Arguments& a, Problems& p) {
  char why[240];
  if (IsFrame(F)) {
    if (!ReadFrame(F, "F", a.F, why, sizeof why)) {
      p.Refuse("notRealDouble", messages::NotRealDouble, "F", why);
      return false;
    }
  } else {
    const int dims = Rf_length(Rf_getAttrib(F, R_DimSymbol));
    char what[96];
    Describe(F, what, sizeof what);
    // Numbers that are not a matrix, or any array of more than two dimensions, fail
    // the shape check first; other types fail the type check (the table's order).
    if (dims > 2 || (IsNumbers(F) && !Rf_isFactor(F) && dims != 2)) {
      std::snprintf(why, sizeof why, " F is %s; give a matrix or a data frame with one row per solution%s.", what,
                    dims > 2 ? "" : " (one objective: matrix(F, ncol = 1))");
      p.Refuse("notMatrix", messages::NotMatrix, "F", why);
      return false;
    }
    if (!IsNumbers(F) || Rf_isFactor(F)) {
      std::snprintf(why, sizeof why,
                    " F is %s; give a numeric, integer or logical matrix, or a data frame of such columns.", what);
      p.Refuse("notRealDouble", messages::NotRealDouble, "F", why);
      return false;
    }
    ReadNumbers(F, a.F);
  }
  return true;
}

// Reads V (NULL: all feasible; numbers in any shape, or a data frame).
bool ReadViolations(SEXP V, Arguments& a, Problems& p) {
  if (V == R_NilValue) return true;
  char why[240];
  a.hasV = true;
  if (IsFrame(V)) {
    if (!ReadFrame(V, "V", a.V, why, sizeof why)) {
      p.Refuse("notRealDouble", messages::NotRealDouble, "V", why);
      return false;
    }
  } else if (!IsNumbers(V) || Rf_isFactor(V)) {
    char what[96];
    Describe(V, what, sizeof what);
    std::snprintf(why, sizeof why, " V is %s; give a numeric vector, one violation per solution.", what);
    p.Refuse("notRealDouble", messages::NotRealDouble, "V", why);
    return false;
  } else {
    ReadNumbers(V, a.V);
  }
  a.vSize = a.V.rows * a.V.cols;
  return true;
}

// Reads N: one number, truncated toward zero, whose truncation lies in 0 .. 2^31-1.
bool ReadSurvivorCount(SEXP N, Arguments& a, Problems& p) {
  if (!IsNumbers(N) || Rf_isFactor(N)) {
    char what[96], why[160];
    Describe(N, what, sizeof what);
    std::snprintf(why, sizeof why, " N is %s; give one number.", what);
    p.Refuse("notRealDouble", messages::NotRealDouble, "N", why);
    return false;
  }
  double t = NAN;
  if (XLENGTH(N) == 1) t = std::trunc(ColumnOf(N, 0).At(0));
  if (!(t >= 0.0 && t < 2147483648.0)) {
    p.Add("error", "badN", messages::kBadN);
    return false;
  }
  const int32_t wanted = static_cast<int32_t>(t);
  a.count = wanted < a.n ? wanted : a.n;
  return true;
}

// The warnings, in the order of every host, as problems of kind "warning":
// transposedInput (F looks like one solution per column: more columns than rows,
// and V one value per column, or without V more than messages::kTransposedColumns
// columns and a row at least), vShape, nanObjective, nanViolation, noObjectives. O(n * FDim).
void FindWarnings(const Module& m, SEXP V, const Arguments& a, Problems& p) {
  char message[640];
  const std::size_t rows = static_cast<std::size_t>(a.n), cols = static_cast<std::size_t>(a.fdim);
  const bool transposed = messages::LooksTransposed(rows, cols, a.hasV, static_cast<std::size_t>(a.vSize));
  if (transposed) {
    const char* because = a.hasV ? messages::kVPerOtherColumn : messages::kManyColumns;
    messages::TransposedInput("rows", "columns", cols, rows, because, a.hasV ? m.transposed : m.transposedNoV,
                              message, sizeof message);
    p.Add("warning", "transposedInput", message);
  }
  const bool matrixV = a.hasV && a.V.rows > 1 && a.V.cols > 1;
  const SEXP dim = a.hasV && !IsFrame(V) ? Rf_getAttrib(V, R_DimSymbol) : R_NilValue;
  int longAxes = 0;
  for (int d = 0; d < Rf_length(dim); ++d) longAxes += INTEGER(dim)[d] > 1;
  // A matrix V, or (unless the transposed call explains it) more values than
  // solutions, such as the constraint values of G as one vector: only the first n
  // count, which is rarely what was meant.
  if (a.hasV && (matrixV || longAxes > 1 || (a.vSize > a.n && !transposed))) {
    // The shape as R's dim() gives it, and what V is.
    char shape[96];
    const long vr = static_cast<long>(a.V.rows), vc = static_cast<long>(a.V.cols);
    const bool frame = IsFrame(V);
    if (frame) {
      std::snprintf(shape, sizeof shape, "%ld x %ld (a data frame)", vr, vc);
    } else if (Rf_length(dim) >= 2) {
      int at = 0;
      for (int d = 0; d < Rf_length(dim) && at < static_cast<int>(sizeof shape) - 24; ++d)
        at += std::snprintf(shape + at, sizeof shape - at, "%s%d", d > 0 ? " x " : "", INTEGER(dim)[d]);
      std::snprintf(shape + at, sizeof shape - at, " (%s)", Rf_length(dim) == 2 ? "a matrix" : "an array");
    } else {
      std::snprintf(shape, sizeof shape, "%ld (a vector)", static_cast<long>(a.vSize));
    }
    // The fix for the shape seen: G n x k (one row per solution), G k x n, or
    // both. pmax() takes no data frame, so a frame's fix makes it a matrix first.
    using messages::ConstraintLayout;
    const ConstraintLayout layout =
        frame || Rf_length(dim) == 2
            ? messages::LayoutOfV(static_cast<std::size_t>(vr), static_cast<std::size_t>(vc), rows)
            : ConstraintLayout::Either;
    const bool oneRowEach = layout == ConstraintLayout::RowPerSolution;
    const bool oneColumnEach = layout == ConstraintLayout::ColumnPerSolution;
    const char* G = frame ? "as.matrix(G)" : "G";
    char fix[240];
    if (oneRowEach)
      std::snprintf(fix, sizeof fix, "held one row per solution in G, pass V = rowSums(pmax(%s, 0))", G);
    else if (oneColumnEach)
      std::snprintf(fix, sizeof fix, "held one column per solution in G, pass V = colSums(pmax(%s, 0))", G);
    else
      std::snprintf(fix, sizeof fix,
                    "held one row per solution in G, pass V = rowSums(pmax(%s, 0)); with one column per solution, "
                    "V = colSums(pmax(%s, 0))",
                    G, G);
    // R keeps a matrix, an array and a data frame's columns column-major.
    const char* order = frame ? "column-major order (as.vector(as.matrix(V)))" : "column-major order (as.vector(V))";
    messages::VShapeArray(shape, static_cast<long>(a.n), order, fix, message, sizeof message);
    p.Add("warning", "vShape", message);
  }
  // The counts of feasibility.h's CountFailedEvaluations and CountNaNViolations,
  // on R's columns (F and V need not be doubles, nor one block).
  long failed = 0, unknown = 0;
  for (R_xlen_t i = 0; i < a.n; ++i) {
    const double v = a.hasV ? a.V.At(i) : 0.0;
    unknown += std::isnan(v) ? 1 : 0;
    if (!IsFeasible(v, m.fates.boundIncluded)) continue;
    for (R_xlen_t t = 0; t < a.fdim; ++t) {
      if (std::isnan(a.F.column[t].At(i))) {
        ++failed;
        break;
      }
    }
  }
  GiveValueWarnings(failed, unknown, a.n, a.fdim, m.fates, [&](const char* reason, const char* text) {
    p.Add("warning", reason, text);
    return true;
  });
}

// The reading phase: the list of problems (R_NilValue when the call may run).
SEXP Read(const Module& m, SEXP F, SEXP N, SEXP V, SEXP warned, Arguments& a) {
  Problems p;
  char message[160];
  if (ReadObjectives(F, a, p) && ReadViolations(V, a, p)) {
    const double rows = static_cast<double>(a.F.rows), cols = static_cast<double>(a.F.cols);
    if (rows * cols > 2147483648.0) {
      messages::TooLarge("F", message, sizeof message);
      p.Add("error", "tooLarge", message);
    } else {
      a.n = static_cast<int32_t>(a.F.rows);
      a.fdim = static_cast<int32_t>(a.F.cols);
      if (a.hasV && a.vSize < a.n) {
        messages::ShortV("row", message, sizeof message);
        p.Add("error", "shortV", message);
      } else if ((N == nullptr || ReadSurvivorCount(N, a, p)) && Rf_asLogical(warned) != TRUE) {
        FindWarnings(m, V, a, p);
      }
    }
  }
  if (p.count == 0) {
    a.settings = SettingsFrom(std::getenv);
    if (N == nullptr) a.kept = reinterpret_cast<int*>(R_alloc(static_cast<std::size_t>(a.n) + 1, sizeof(int)));
  }
  return p.Take();
}

// The interrupt poll's state: when R was last asked, the continuation that holds a
// jump R began inside the poll, and whether it did.
struct PollState {
  std::chrono::steady_clock::time_point last;
  SEXP continuation;
  bool jumped = false;
};

extern "C" SEXP CheckInterrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

// Called by R_UnwindProtect after its context has ended; when R was jumping (an
// interrupt, or a condition handler's exit), back into the poll, across R's own C
// frames only.
extern "C" void CatchJump(void* data, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// The library's interrupt poll, on R's thread: every 20 ms at most, R checks for a
// pending interrupt (and runs what it runs then: the condition handlers of the
// interrupt, its event loop, its time limits). R would leave by a long jump; the
// jump is held instead (R_UnwindProtect), the poll says stop, the call ends as C++
// ends, and the entry point lets the jump go on.
bool PollR(void* context) {
  PollState& s = *static_cast<PollState*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (now - s.last < std::chrono::milliseconds(20)) return false;
  s.last = now;
  std::jmp_buf back;
  if (setjmp(back) != 0) {
    s.jumped = true;
    return true;
  }
  R_UnwindProtect(CheckInterrupt, nullptr, CatchJump, &back, s.continuation);
  return false;
}

enum class Ending { Done, OutOfMemory, Failed };
struct WorkEnding {
  Ending ending = Ending::Done;
  bool interrupted = false;  // R began a jump during the poll: it must go on
  char what[160] = "";
};

// The objectives in the library's layout, one solution after another (FDim x n):
// in place where R's data already is (one objective, or one solution, of doubles),
// else a transposed copy in `copy`.
const double* ObjectivesInOrder(const Arguments& a, std::vector<double>& copy) {
  const std::size_t n = static_cast<std::size_t>(a.n), fdim = static_cast<std::size_t>(a.fdim);
  if (fdim == 1 && a.F.column[0].real != nullptr) return a.F.column[0].real;
  bool contiguous = n == 1;  // one row: a matrix's values, or columns that follow each other
  for (std::size_t t = 0; contiguous && t < fdim; ++t)
    contiguous = a.F.column[t].real != nullptr && a.F.column[t].real == a.F.column[0].real + t;
  if (contiguous && fdim > 0) return a.F.column[0].real;
  copy.resize(n * fdim);
  for (std::size_t t = 0; t < fdim; ++t) {
    const Column& c = a.F.column[t];
    double* out = copy.data() + t;
    if (c.real != nullptr) {
      for (std::size_t i = 0; i < n; ++i) out[i * fdim] = c.real[i];
    } else {
      for (std::size_t i = 0; i < n; ++i) out[i * fdim] = c.At(static_cast<R_xlen_t>(i));
    }
  }
  return copy.data();
}

// The first n violations as doubles: in place when V's first column holds them as
// doubles, else a copy in `copy`; null without V.
const double* ViolationsInOrder(const Arguments& a, std::vector<double>& copy) {
  if (!a.hasV) return nullptr;
  if (a.V.cols > 0 && a.V.column[0].real != nullptr && a.V.rows >= a.n) return a.V.column[0].real;
  copy.resize(static_cast<std::size_t>(a.n));
  for (int32_t i = 0; i < a.n; ++i) copy[static_cast<std::size_t>(i)] = a.V.At(i);
  return copy.data();
}

// The work phase: run(view, poll) calls an entry point and writes its positions.
// Every exception ends here; nothing of R is touched but through the poll.
template <class Run>
WorkEnding Work(const Arguments& a, SEXP continuation, Run run) {
  WorkEnding ended;
  PollState poll{std::chrono::steady_clock::now(), continuation};
  try {
    std::vector<double> f, v;
    PopulationView view;
    view.F = ObjectivesInOrder(a, f);
    view.V = ViolationsInOrder(a, v);
    view.FDim = a.fdim;
    view.n = a.n;
    run(view, InterruptPoll{&PollR, &poll});
  } catch (const std::bad_alloc&) {
    ended.ending = Ending::OutOfMemory;
  } catch (const std::length_error&) {
    ended.ending = Ending::OutOfMemory;  // beyond the largest array the run time supports
  } catch (const Stopped&) {
    // The poll said stop: R's jump goes on below.
  } catch (const std::exception& e) {
    ended.ending = Ending::Failed;
    std::snprintf(ended.what, sizeof ended.what, "%s", e.what());
  }
  PORTABLE_RETHROW_FORCED_UNWIND
  catch (...) {
    ended.ending = Ending::Failed;
    std::snprintf(ended.what, sizeof ended.what, "an exception of unknown type");
  }
  ended.interrupted = poll.jumped;
  return ended;
}

// The failed ending as a problem list for R. Plain values only in the frames below.
SEXP EndingProblem(const WorkEnding& ended, int32_t n, std::size_t workingBytes) {
  char message[256];
  Problems p;
  if (ended.ending == Ending::Failed) {
    messages::InternalError(ended.what, message, sizeof message);
    p.Add("error", "internalError", message);
  } else {
    messages::OutOfMemory(n, workingBytes, message, sizeof message);
    p.Add("error", "outOfMemory", message);
  }
  return p.Take();
}
// R's table holds every entry point as DL_FUNC, whatever its arguments.
template <class Function>
DL_FUNC Entry(Function f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void*>(f));
}
}  // namespace

extern "C" {

// select_survivors: the survivors' 1-based row numbers, best first, or the problems.
SEXP velkor_select(SEXP F, SEXP N, SEXP V, SEXP warned) {
  Arguments a;
  SEXP problems = Read(kSelect, F, N, V, warned, a);
  if (problems != R_NilValue) return problems;
  SEXP result = PROTECT(Rf_allocVector(INTSXP, a.count));
  SEXP continuation = PROTECT(R_MakeUnwindCont());
  int* idx = INTEGER(result);
  const WorkEnding ended = Work(a, continuation, [&](const PopulationView& view, InterruptPoll poll) {
    const std::vector<int32_t> survivors = SelectSurvivors(view, a.count, a.settings, poll);
    for (std::size_t c = 0; c < survivors.size(); ++c) idx[c] = survivors[c] + 1;
  });
  if (ended.interrupted) R_ContinueUnwind(continuation);
  UNPROTECT(2);
  if (ended.ending != Ending::Done) return EndingProblem(ended, a.n, SelectionWorkingBytes(a.n, a.fdim, a.settings));
  return result;
}

// filter_dominated: the survivors' ascending 1-based row numbers, or the problems.
SEXP velkor_filter(SEXP F, SEXP V, SEXP warned) {
  Arguments a;
  SEXP problems = Read(kFilter, F, nullptr, V, warned, a);
  if (problems != R_NilValue) return problems;
  SEXP continuation = PROTECT(R_MakeUnwindCont());
  std::size_t count = 0;
  const WorkEnding ended = Work(a, continuation, [&](const PopulationView& view, InterruptPoll poll) {
    const std::vector<int32_t> kept = FilterDominated(view, a.settings, poll);
    for (std::size_t c = 0; c < kept.size(); ++c) a.kept[c] = kept[c] + 1;
    count = kept.size();
  });
  if (ended.interrupted) R_ContinueUnwind(continuation);
  UNPROTECT(1);
  if (ended.ending != Ending::Done) return EndingProblem(ended, a.n, FilterWorkingBytes(a.n, a.fdim));
  SEXP result = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(count));
  if (count > 0) std::memcpy(INTEGER(result), a.kept, count * sizeof(int));
  return result;
}

// The worker threads kept between calls, for the tests.
SEXP velkor_kept_threads() { return Rf_ScalarInteger(KeptThreads()); }

const R_CallMethodDef kCalls[] = {{"select", Entry(&velkor_select), 4},
                                  {"filter", Entry(&velkor_filter), 3},
                                  {"kept_threads", Entry(&velkor_kept_threads), 0},
                                  {nullptr, nullptr, 0}};

attribute_visible void R_init_velkor(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

// The package's unloading (library.dynam.unload in .onUnload) ends the kept workers.
attribute_visible void R_unload_velkor(DllInfo*) { ShutdownThreads(); }
}

// Robustness of both module files through the test host: every rejected input and
// its message, the order in which the checks apply, sizes beyond 32 bits, memory
// exhaustion inside a call, thousands of calls in a row, and load/unload cycles.
//
// The test replaces the global operator new and delete so that it can see the heap
// blocks that module code obtains (the caller's address lies inside the loaded
// module), count the ones still alive, and make a chosen one of them fail with
// std::bad_alloc. The rest of the process allocates through the same functions
// unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "module_io.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROBUSTNESS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUSTNESS_UNDER_ASAN 1
#endif
#endif

// ---------------------------------------------------------------------------------
// Heap probe: which blocks come from module code, and failing one on purpose.
// ---------------------------------------------------------------------------------
namespace probe {
struct Range {
  std::uintptr_t lo = 0, hi = 0;
};
// Executable segments of the modules currently watched.
Range ranges[4];
int rangeCount = 0;
// Blocks obtained from module code through the throwing forms since moduleNews was
// last set to 0, and the one of them to fail (0-based; negative: none).
long moduleNews = 0;
long failAt = -1;
// Module blocks alive now, and their bytes.
long liveBlocks = 0;
long long liveBytes = 0;
// Blocks obtained through this operator new at all (0 when another allocator, such
// as a memory checker's, has taken its place), and the bytes of all blocks alive.
long totalNews = 0;
long long allBytes = 0;

constexpr std::uint64_t kModuleTag = 0x4d6f64756c65426bULL;
constexpr std::uint64_t kOtherTag = 0x4f74686572426c6bULL;
// Every block carries a header right in front of it; the block itself starts at an
// offset into what malloc gave that keeps the alignment asked for.
struct Header {
  std::uint64_t tag;
  std::uint64_t size;
  void* raw;
  std::uint64_t unused;
};
static_assert(sizeof(Header) == 32, "header size is a multiple of 16");

bool FromModule(const void* caller) {
  const auto a = reinterpret_cast<std::uintptr_t>(caller);
  for (int i = 0; i < rangeCount; ++i)
    if (a >= ranges[i].lo && a < ranges[i].hi) return true;
  return false;
}

// Only the throwing forms are made to fail: a caller of a non-throwing form is
// prepared for a null result and carries on, so no failure would leave the call.
void* Allocate(std::size_t size, std::size_t align, const void* caller, bool throwing = true) {
  ++totalNews;
  const bool module = FromModule(caller);
  if (module && throwing && moduleNews++ == failAt) throw std::bad_alloc();
  const std::size_t offset = align <= sizeof(Header) ? sizeof(Header) : align;
  if (size > std::numeric_limits<std::size_t>::max() - offset) throw std::bad_alloc();
  void* raw = nullptr;
  if (align <= 16) {
    raw = std::malloc(size + offset);
  } else if (posix_memalign(&raw, align, size + offset) != 0) {
    raw = nullptr;
  }
  if (raw == nullptr) throw std::bad_alloc();
  void* block = static_cast<char*>(raw) + offset;
  Header* h = static_cast<Header*>(block) - 1;
  h->tag = module ? kModuleTag : kOtherTag;
  h->size = size;
  h->raw = raw;
  allBytes += static_cast<long long>(size);
  if (module) {
    ++liveBlocks;
    liveBytes += static_cast<long long>(size);
  }
  return block;
}

void* AllocateNoThrow(std::size_t size, std::size_t align, const void* caller) noexcept {
  try {
    return Allocate(size, align, caller, false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* p) {
  if (p == nullptr) return;
  Header* h = static_cast<Header*>(p) - 1;
  allBytes -= static_cast<long long>(h->size);
  if (h->tag == kModuleTag) {
    --liveBlocks;
    liveBytes -= static_cast<long long>(h->size);
  }
  h->tag = 0;
  std::free(h->raw);
}

// Watches the module file at path, which must be loaded.
bool Watch(const std::string& path) {
  char want[PATH_MAX];
  if (realpath(path.c_str(), want) == nullptr) return false;
  struct Search {
    const char* want;
    Range found;
  } search{want, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        char have[PATH_MAX];
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        if (realpath(info->dlpi_name, have) == nullptr || std::strcmp(have, s->want) != 0) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
          const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
          const std::uintptr_t hi = lo + ph.p_memsz;
          if (s->found.hi == 0 || lo < s->found.lo) s->found.lo = lo;
          if (hi > s->found.hi) s->found.hi = hi;
        }
        return 1;
      },
      &search);
  if (search.found.hi == 0) return false;
  rangeCount = 0;
  ranges[rangeCount++] = search.found;
  return true;
}

void Unwatch() { rangeCount = 0; }

// The probe works when blocks come through the functions below.
bool Active() { return totalNews > 0; }
}  // namespace probe

// Every form of the global allocation functions, so that each block is released by
// the function that matches the one that made it.
#define PROBE_CALLER __builtin_return_address(0)
__attribute__((noinline)) void* operator new(std::size_t n) { return probe::Allocate(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new[](std::size_t n) { return probe::Allocate(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return probe::AllocateNoThrow(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, 0, PROBE_CALLER);
}
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t a) {
  return probe::Allocate(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t n, std::align_val_t a) {
  return probe::Allocate(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { probe::Release(p); }
#undef PROBE_CALLER

namespace {

using testhost::ArrayPtr;
using testhost::ClassId;
using testhost::Module;
using testio::Outcome;
using testio::Population;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t k2p31 = std::size_t{1} << 31;
constexpr std::size_t k2p32 = std::size_t{1} << 32;

const char* const kFourInputs = "Four input required.";
const char* const kThreeInputs = "Three input required.";
const char* const kThreeOutputs = "Three output arguments";
const char* const kSameNumber = "Input F and X must have the same number.";
const char* const kRealF = "Input F must be a real double array.";
const char* const kRealX = "Input X must be a real double array.";
const char* const kRealV = "Input V must be a real double array.";
const char* const kRealN = "Input N must be a real double array.";
const char* const kLargeF = "Input F is too large for 32-bit sizes.";
const char* const kLargeX = "Input X is too large for 32-bit sizes.";
const char* const kShortV = "Input V must have at least one value per column of F.";
const char* const kBadN = "Input N must be a finite number with 0 <= fix(N) < 2^31.";

// Lighter loops when the binary runs under a memory checker.
bool Light() {
  const char* e = std::getenv("ROBUSTNESS_LIGHT");
  return e != nullptr && *e != '\0' && std::strcmp(e, "0") != 0;
}

enum class Which { Velkor, Quastel };

const char* PathOf(Which w) { return w == Which::Velkor ? VELKOR_MODULE : QUASTEL_MODULE; }
const char* NameOf(Which w) { return w == Which::Velkor ? "Velkor" : "Quastel"; }
int InputCount(Which w) { return w == Which::Velkor ? 4 : 3; }

bool IsLoaded(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// A loaded module whose heap blocks the probe watches.
struct Watched {
  explicit Watched(Which w) : which(w), module(PathOf(w)) { watched = probe::Watch(PathOf(w)); }
  ~Watched() { probe::Unwatch(); }
  Which which;
  Module module;
  bool watched = false;
};

long HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<long>(mi.uordblks + mi.hblkhd);
}

// How a call ended.
struct Invocation {
  enum Kind { Returned, Raised, OutOfMemory, Escaped } kind = Returned;
  std::string what;
  testhost::CallResult result;
};

Invocation Invoke(const Module& m, int nlhs, const std::vector<ArrayPtr>& inputs) {
  std::vector<const mxArray*> in;
  for (const auto& a : inputs) in.push_back(a.get());
  Invocation v;
  try {
    v.result = m.Call(nlhs, in);
    if (v.result.failed) {
      v.kind = Invocation::Raised;
      v.what = v.result.error;
    }
  } catch (const std::bad_alloc& e) {
    v.kind = Invocation::OutOfMemory;
    v.what = e.what();
  } catch (const std::exception& e) {
    v.kind = Invocation::Escaped;
    v.what = e.what();
  }
  return v;
}

ArrayPtr Row(std::vector<double> values) {
  const std::size_t n = values.size();
  return testhost::Matrix(1, n, std::move(values));
}

ArrayPtr Filled(std::size_t m, std::size_t n, double start = 1.0) {
  std::vector<double> v(m * n);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<double>(i);
  return testhost::Matrix(m, n, std::move(v));
}

ArrayPtr Huge(std::size_t m, std::size_t n) { return testhost::Virtual(m, n); }

// A virtual array that also claims another class, so that two faults meet.
ArrayPtr HugeOfClass(std::size_t m, std::size_t n, ClassId cls) {
  ArrayPtr a = testhost::Virtual(m, n);
  testhost::Get(a.get()).cls = cls;
  return a;
}

// A valid population of three solutions: F 2x3, X 1x3, V 1x3.
ArrayPtr GoodF() { return testhost::Matrix(2, 3, {1, 4, 2, 2, 3, 1}); }
ArrayPtr GoodX() { return Filled(1, 3, 10); }
ArrayPtr GoodV() { return Row({0, 0, 0}); }

std::vector<ArrayPtr> Inputs(ArrayPtr F, ArrayPtr X, ArrayPtr V) {
  std::vector<ArrayPtr> in;
  in.push_back(std::move(F));
  in.push_back(std::move(X));
  in.push_back(std::move(V));
  return in;
}
std::vector<ArrayPtr> Inputs(ArrayPtr F, ArrayPtr X, ArrayPtr V, ArrayPtr N) {
  std::vector<ArrayPtr> in = Inputs(std::move(F), std::move(X), std::move(V));
  in.push_back(std::move(N));
  return in;
}

// One rejected call: its inputs, its output count and the message it must raise.
struct RejectCase {
  std::string name;
  Which which;
  int nlhs;
  std::function<std::vector<ArrayPtr>()> make;
  std::string message;
};

struct ClassKind {
  const char* name;
  ClassId cls;
  bool complex, sparse;
};
const ClassKind kNonReal[] = {
    {"single", ClassId::Single, false, false},   {"int32", ClassId::Int32, false, false},
    {"logical", ClassId::Logical, false, false}, {"char", ClassId::Char, false, false},
    {"cell", ClassId::Cell, false, false},       {"struct", ClassId::Struct, false, false},
    {"complex", ClassId::Double, true, false},   {"sparse", ClassId::Double, false, true},
    {"complex sparse", ClassId::Double, true, true},
};

// The population part of a call (F, X, V), plus a valid N for Velkor.
std::function<std::vector<ArrayPtr>()> WithN(Which w, std::function<std::vector<ArrayPtr>()> population) {
  if (w == Which::Quastel) return population;
  return [population] {
    auto in = population();
    in.push_back(testhost::Scalar(2));
    return in;
  };
}

std::vector<RejectCase> PopulationFaults(Which w) {
  std::vector<RejectCase> cases;
  auto add = [&](std::string name, std::function<std::vector<ArrayPtr>()> population, std::string message) {
    cases.push_back({std::string(NameOf(w)) + ": " + name, w, 3, WithN(w, std::move(population)), message});
  };

  // X's column count against F's.
  add("X has one column more", [] { return Inputs(GoodF(), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X has one column less", [] { return Inputs(GoodF(), Filled(1, 2), GoodV()); }, kSameNumber);
  add("F without columns, X with one", [] { return Inputs(Filled(2, 0), Filled(1, 1), Row({0})); }, kSameNumber);
  add("X without columns", [] { return Inputs(GoodF(), Filled(1, 0), GoodV()); }, kSameNumber);
  add("X columns equal to F's in the low 32 bits only",
      [] { return Inputs(GoodF(), Huge(1, k2p32 + 3), GoodV()); }, kSameNumber);
  add("F and X both with 2^32+3 columns (F's narrow to 3)",
      [] { return Inputs(Huge(2, k2p32 + 3), Huge(1, k2p32 + 3), GoodV()); }, kSameNumber);
  add("F and X both with 2^31 columns (F's narrow to a negative count)",
      [] { return Inputs(Huge(1, k2p31), Huge(1, k2p31), GoodV()); }, kSameNumber);
  add("F and X both with 2^32 columns (F's narrow to 0)",
      [] { return Inputs(Huge(1, k2p32), Huge(1, k2p32), Row({})); }, kSameNumber);

  // Element classes, F before X before V.
  for (const ClassKind& k : kNonReal) {
    const ClassKind kind = k;
    add(std::string("F ") + kind.name,
        [kind] { return Inputs(testhost::OfClass(2, 3, kind.cls, kind.complex, kind.sparse), GoodX(), GoodV()); },
        kRealF);
    add(std::string("X ") + kind.name,
        [kind] { return Inputs(GoodF(), testhost::OfClass(1, 3, kind.cls, kind.complex, kind.sparse), GoodV()); },
        kRealX);
    add(std::string("V ") + kind.name,
        [kind] { return Inputs(GoodF(), GoodX(), testhost::OfClass(1, 3, kind.cls, kind.complex, kind.sparse)); },
        kRealV);
    add(std::string("empty F ") + kind.name,
        [kind] {
          return Inputs(testhost::OfClass(0, 0, kind.cls, kind.complex, kind.sparse), Filled(1, 0), Row({}));
        },
        kRealF);
  }

  // Sizes beyond the 32-bit sizes and element numbers.
  add("F with 2^31 rows", [] { return Inputs(Huge(k2p31, 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^32+2 rows (narrows to 2)", [] { return Inputs(Huge(k2p32 + 2, 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^64-1 rows", [] { return Inputs(Huge(SIZE_MAX, 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^32+3 columns and X with 3 (narrowed counts agree)",
      [] { return Inputs(Huge(2, k2p32 + 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^32 columns and X with none (narrowed counts agree)",
      [] { return Inputs(Huge(1, k2p32), Filled(1, 0), Row({})); }, kLargeF);
  add("F and X with 2^64-1 columns (both narrow to -1)",
      [] { return Inputs(Huge(1, SIZE_MAX), Huge(1, SIZE_MAX), GoodV()); }, kLargeF);
  add("F with 2^31+65536 elements (65536 x 32769)",
      [] { return Inputs(Huge(65536, 32769), Huge(1, 32769), Huge(1, 32769)); }, kLargeF);
  add("F with 2^31 elements times 3 (2^31-1 x 3)",
      [] { return Inputs(Huge(k2p31 - 1, 3), GoodX(), GoodV()); }, kLargeF);
  add("X with 2^31 rows", [] { return Inputs(GoodF(), Huge(k2p31, 3), GoodV()); }, kLargeX);
  add("X with 2^63 rows", [] { return Inputs(GoodF(), Huge(std::size_t{1} << 63, 3), GoodV()); }, kLargeX);
  add("X with 2^31+65536 elements (65536 x 32769)",
      [] { return Inputs(Huge(1, 32769), Huge(65536, 32769), Huge(1, 32769)); }, kLargeX);
  add("F and X both too large: F first", [] { return Inputs(Huge(k2p31, 3), Huge(k2p31, 3), GoodV()); }, kLargeF);

  // V shorter than the population.
  add("V with two values for three columns", [] { return Inputs(GoodF(), GoodX(), Row({0, 0})); }, kShortV);
  add("V empty for three columns", [] { return Inputs(GoodF(), GoodX(), Row({})); }, kShortV);
  add("V 0x0 for one column", [] { return Inputs(Filled(2, 1), Filled(1, 1), testhost::Matrix(0, 0)); }, kShortV);
  add("V as a 2x1 column for three columns", [] { return Inputs(GoodF(), GoodX(), testhost::Matrix(2, 1, {0, 0})); },
      kShortV);
  add("V without data, too short", [] { return Inputs(GoodF(), GoodX(), Huge(1, 2)); }, kShortV);
  add("V 3x0 (no elements) for three columns", [] { return Inputs(GoodF(), GoodX(), testhost::Matrix(3, 0)); },
      kShortV);

  // Two faults at once: the first in checking order wins.
  add("X column mismatch before F class",
      [] { return Inputs(testhost::OfClass(2, 3, ClassId::Single), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X column mismatch before X class",
      [] { return Inputs(GoodF(), testhost::OfClass(1, 4, ClassId::Char), GoodV()); }, kSameNumber);
  add("X column mismatch before F size", [] { return Inputs(Huge(k2p31, 3), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X column mismatch before short V", [] { return Inputs(GoodF(), Filled(1, 4), Row({})); }, kSameNumber);
  add("F class before X class",
      [] {
        return Inputs(testhost::OfClass(2, 3, ClassId::Logical), testhost::OfClass(1, 3, ClassId::Int32), GoodV());
      },
      kRealF);
  add("X class before V class",
      [] {
        return Inputs(GoodF(), testhost::OfClass(1, 3, ClassId::Cell), testhost::OfClass(1, 3, ClassId::Struct));
      },
      kRealX);
  add("F class before F size", [] { return Inputs(HugeOfClass(k2p31, 3, ClassId::Single), GoodX(), GoodV()); },
      kRealF);
  add("X class before F size",
      [] { return Inputs(Huge(k2p31, 3), testhost::OfClass(1, 3, ClassId::Int32), GoodV()); }, kRealX);
  add("V class before F size",
      [] { return Inputs(Huge(k2p31, 3), GoodX(), testhost::OfClass(1, 3, ClassId::Char)); }, kRealV);
  add("V class before short V", [] { return Inputs(GoodF(), GoodX(), testhost::OfClass(1, 1, ClassId::Single)); },
      kRealV);
  add("F size before X size", [] { return Inputs(Huge(2, k2p32 + 3), Huge(k2p31, 3), GoodV()); }, kLargeF);
  add("F size before short V", [] { return Inputs(Huge(k2p31, 3), GoodX(), Row({})); }, kLargeF);
  add("X size before short V", [] { return Inputs(GoodF(), Huge(k2p31, 3), Row({})); }, kLargeX);
  return cases;
}

std::vector<RejectCase> CountFaults(Which w) {
  std::vector<RejectCase> cases;
  const int want = InputCount(w);
  const std::string inputMessage = w == Which::Velkor ? kFourInputs : kThreeInputs;
  for (int nrhs = 0; nrhs <= 6; ++nrhs) {
    if (nrhs == want) continue;
    for (int nlhs : {0, 1, 2, 3, 4}) {
      // The inputs given are valid ones, so only the count is wrong; an input
      // count error also takes precedence over a wrong output count.
      cases.push_back({std::string(NameOf(w)) + ": " + std::to_string(nrhs) + " inputs, " + std::to_string(nlhs) +
                           " outputs",
                       w, nlhs,
                       [nrhs] {
                         std::vector<ArrayPtr> in;
                         if (nrhs > 0) in.push_back(GoodF());
                         if (nrhs > 1) in.push_back(GoodX());
                         if (nrhs > 2) in.push_back(GoodV());
                         for (int i = 3; i < nrhs; ++i) in.push_back(testhost::Scalar(2));
                         return in;
                       },
                       inputMessage});
    }
  }
  // Wrong input count with every other input faulty as well.
  cases.push_back({std::string(NameOf(w)) + ": wrong input count before everything else", w, 1,
                   [want] {
                     std::vector<ArrayPtr> in;
                     in.push_back(HugeOfClass(k2p31, 3, ClassId::Char));
                     in.push_back(Huge(1, 7));
                     for (int i = 2; i <= want; ++i) in.push_back(testhost::OfClass(1, 1, ClassId::Cell));
                     return in;
                   },
                   inputMessage});
  for (int nlhs : {0, 1, 2, 4, 5}) {
    cases.push_back({std::string(NameOf(w)) + ": " + std::to_string(nlhs) + " outputs", w, nlhs,
                     WithN(w, [] { return Inputs(GoodF(), GoodX(), GoodV()); }), kThreeOutputs});
  }
  cases.push_back({std::string(NameOf(w)) + ": wrong output count before the population checks", w, 2,
                   [want] {
                     std::vector<ArrayPtr> in;
                     in.push_back(HugeOfClass(k2p31, 3, ClassId::Char));
                     in.push_back(Huge(1, 7));
                     for (int i = 2; i < want; ++i) in.push_back(testhost::OfClass(1, 1, ClassId::Cell));
                     return in;
                   },
                   kThreeOutputs});
  return cases;
}

std::vector<RejectCase> SurvivorCountFaults() {
  std::vector<RejectCase> cases;
  auto add = [&](std::string name, std::function<ArrayPtr()> N, std::string message) {
    cases.push_back({"Velkor: N " + name, Which::Velkor, 3,
                     [N] { return Inputs(GoodF(), GoodX(), GoodV(), N()); }, message});
  };
  for (const ClassKind& k : kNonReal) {
    const ClassKind kind = k;
    add(kind.name, [kind] { return testhost::OfClass(1, 1, kind.cls, kind.complex, kind.sparse); }, kRealN);
  }
  add("empty single", [] { return testhost::OfClass(0, 0, ClassId::Single); }, kRealN);
  add("1x0", [] { return testhost::Matrix(1, 0); }, kBadN);
  add("0x0", [] { return testhost::Matrix(0, 0); }, kBadN);
  add("0x0 without data", [] { return Huge(0, 0); }, kBadN);
  add("0x2^40 without data", [] { return Huge(0, std::size_t{1} << 40); }, kBadN);
  for (double v : {kNaN, -kNaN, kInf, -kInf, -1.0, -1.5, -2147483648.0, -1e300, 2147483648.0, 2147483648.5,
                   4294967296.0, 4294967298.0, 1e300, std::numeric_limits<double>::max()}) {
    std::ostringstream name;
    name.precision(17);
    name << v;
    add(name.str(), [v] { return testhost::Scalar(v); }, kBadN);
  }
  add("NaN first of a 2x2", [] { return testhost::Matrix(2, 2, {kNaN, 1, 1, 1}); }, kBadN);
  // N's checks come after every population check.
  cases.push_back({"Velkor: short V before N class", Which::Velkor, 3,
                   [] { return Inputs(GoodF(), GoodX(), Row({0}), testhost::OfClass(1, 1, ClassId::Char)); },
                   kShortV});
  cases.push_back({"Velkor: F class before N value", Which::Velkor, 3,
                   [] {
                     return Inputs(testhost::OfClass(2, 3, ClassId::Int32), GoodX(), GoodV(), testhost::Scalar(kNaN));
                   },
                   kRealF});
  cases.push_back({"Velkor: F size before N value", Which::Velkor, 3,
                   [] { return Inputs(Huge(k2p31, 3), GoodX(), GoodV(), testhost::Scalar(-5)); }, kLargeF});
  cases.push_back({"Velkor: X mismatch before N class", Which::Velkor, 3,
                   [] { return Inputs(GoodF(), Filled(1, 2), GoodV(), testhost::OfClass(1, 1, ClassId::Cell)); },
                   kSameNumber});
  cases.push_back({"Velkor: N class before N value", Which::Velkor, 3,
                   [] {
                     ArrayPtr N = testhost::OfClass(1, 1, ClassId::Single);
                     testhost::Get(N.get()).data = {kNaN};
                     return Inputs(GoodF(), GoodX(), GoodV(), std::move(N));
                   },
                   kRealN});
  return cases;
}

std::vector<RejectCase> AllRejectCases() {
  std::vector<RejectCase> all;
  for (Which w : {Which::Velkor, Which::Quastel}) {
    for (auto& c : CountFaults(w)) all.push_back(std::move(c));
    for (auto& c : PopulationFaults(w)) all.push_back(std::move(c));
  }
  for (auto& c : SurvivorCountFaults()) all.push_back(std::move(c));
  return all;
}

std::string JoinLog() {
  std::string s;
  for (const auto& e : testhost::CallLog()) s += e + " ";
  return s;
}

// Runs one rejected call and checks its message, that nothing reached an output
// slot, that no host array was created or left alive, that the module kept no heap
// block, and that the error came before any output was created and any data read.
void ExpectRejected(const Watched& w, const RejectCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<ArrayPtr> in = c.make();
  const long arraysBefore = testhost::LiveArrays();
  const long blocksBefore = probe::liveBlocks;
  probe::moduleNews = 0;
  testhost::CallLog().clear();
  Invocation v = Invoke(w.module, c.nlhs, in);
  ASSERT_EQ(v.kind, Invocation::Raised) << "ended with: " << v.what;
  EXPECT_EQ(v.what, c.message);
  for (const auto& slot : v.result.outputs) EXPECT_EQ(slot.get(), nullptr) << "an output slot was written";
  EXPECT_EQ(testhost::LiveArrays(), arraysBefore) << "host arrays were created";
  const auto& log = testhost::CallLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "mexErrMsgTxt") << JoinLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mexErrMsgTxt"), 1) << JoinLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mxCreateDoubleMatrix_730"), 0) << JoinLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mxGetPr"), 0) << JoinLog();
  if (w.watched) {
    EXPECT_EQ(probe::moduleNews, 0) << "the module allocated before raising the error";
    EXPECT_EQ(probe::liveBlocks, blocksBefore);
  }
}

Population SmallPopulation() {
  Population p;
  p.fdim = 2;
  p.xdim = 1;
  p.n = 6;
  p.F = {2, 2, 1, 3, 1, 1, 3, 1, 2, 3, 1.5, 1.5};
  p.X = {100, 101, 102, 103, 104, 105};
  p.V = {0, 0, 2, 1e-6, 0, 0};
  return p;
}

Outcome CallOn(Which w, const Module& m, const Population& p, double N) {
  return w == Which::Velkor ? testio::CallVelkor(m, p, N) : testio::CallQuastel(m, p);
}

// Empty when equal, else what differs.
std::string Difference(const Outcome& a, const Outcome& b) {
  std::ostringstream d;
  if (a.failed != b.failed || a.error != b.error) d << "error '" << a.error << "' vs '" << b.error << "'; ";
  if (a.f2Rows != b.f2Rows || a.f2Cols != b.f2Cols) d << "F2 shape; ";
  if (a.x2Rows != b.x2Rows || a.x2Cols != b.x2Cols) d << "X2 shape; ";
  if (a.v2Rows != b.v2Rows || a.v2Cols != b.v2Cols) d << "V2 shape; ";
  if (!testio::SameBits(a.F2, b.F2)) d << "F2 values; ";
  if (!testio::SameBits(a.X2, b.X2)) d << "X2 values; ";
  if (!testio::SameBits(a.V2, b.V2)) d << "V2 values; ";
  return d.str();
}

// ---------------------------------------------------------------------------------
// Populations for the repeated-call and memory tests.
// ---------------------------------------------------------------------------------
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    s += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

double Objective(Rng& r, int style) {
  switch (style) {
    case 0:  // small integers: ties and plain dominance
      return static_cast<double>(r.Below(8));
    case 1:  // continuous
      return r.Unit();
    case 2:  // a front with perturbations inside the tolerance
      return static_cast<double>(r.Below(3)) + (static_cast<double>(r.Below(21)) - 10.0) * 1e-6;
    default: {  // special values now and then
      const std::size_t k = r.Below(16);
      if (k == 0) return kNaN;
      if (k == 1) return kInf;
      if (k == 2) return -kInf;
      if (k == 3) return -0.0;
      return static_cast<double>(r.Below(5));
    }
  }
}

double Violation(Rng& r) {
  const std::size_t k = r.Below(20);
  if (k < 10) return 0.0;
  if (k < 12) return -static_cast<double>(r.Below(3));
  if (k == 12) return 1e-5;
  if (k == 13) return 5e-6;
  if (k == 14) return kNaN;
  return static_cast<double>(1 + r.Below(9));
}

Population RandomPopulation(Rng& r, std::size_t n, std::size_t fdim, std::size_t xdim, int style) {
  Population p;
  p.n = n, p.fdim = fdim, p.xdim = xdim;
  for (std::size_t i = 0; i < n * fdim; ++i) p.F.push_back(Objective(r, style));
  for (std::size_t i = 0; i < n * xdim; ++i) p.X.push_back(static_cast<double>(i) + 0.25);
  for (std::size_t i = 0; i < n; ++i) p.V.push_back(Violation(r));
  if (r.Below(4) == 0) p.V.push_back(123.0);  // a longer V: only the first n count
  return p;
}

struct Job {
  Population p;
  double N = 0;
  Outcome fresh;  // the result of a first call in a freshly loaded module
};

std::vector<Job> MakeJobs(Which w, std::size_t count, std::size_t maxN) {
  Rng r{w == Which::Velkor ? 0x5eed1ULL : 0x5eed2ULL};
  std::vector<Job> jobs;
  for (std::size_t j = 0; j < count; ++j) {
    // Sizes spread from empty to maxN, in no particular order.
    const std::size_t n = j == 0 ? 0 : (j * 7919) % (maxN + 1);
    Job job;
    job.p = RandomPopulation(r, n, r.Below(5), r.Below(4), static_cast<int>(j % 4));
    const double choices[] = {0,
                              1,
                              static_cast<double>(n / 3),
                              static_cast<double>(n / 2) + 0.9,
                              static_cast<double>(n > 0 ? n - 1 : 0),
                              static_cast<double>(n),
                              static_cast<double>(n + 7),
                              2147483647.0,
                              -0.7};
    job.N = choices[r.Below(sizeof choices / sizeof choices[0])];
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Each job's result in a module loaded for that job alone.
void RecordFreshResults(Which w, std::vector<Job>& jobs) {
  for (Job& job : jobs) {
    Module fresh(PathOf(w));
    job.fresh = CallOn(w, fresh, job.p, job.N);
  }
}

// ---------------------------------------------------------------------------------
// Out of memory with the address space limited, in a child process.
// ---------------------------------------------------------------------------------
long AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// Child exit codes.
enum ChildCode {
  kChildOk = 0,
  kChildNoLimit = 10,
  kChildReturned = 11,
  kChildOtherError = 12,
  kChildLaterCallDiffers = 13,
  kChildBlocksLeft = 14,
  kChildArraysLeft = 15,
  kChildSetupFailed = 16,
};

const char* DescribeChild(int code) {
  switch (code) {
    case kChildOk: return "ok";
    case kChildNoLimit: return "could not lower the address-space limit";
    case kChildReturned: return "the call returned normally although memory ran out";
    case kChildOtherError: return "the call failed with something other than std::bad_alloc";
    case kChildLaterCallDiffers: return "a later normal call gave a different result";
    case kChildBlocksLeft: return "the failed call left module heap blocks behind";
    case kChildArraysLeft: return "the failed call left host arrays behind";
    case kChildSetupFailed: return "setting up the inputs failed";
    default: return "the child ended abnormally";
  }
}

// In a child: loads the module, records a normal call's result, then makes one call
// on `big` with the address space limited to what is in use plus `headroom`, and
// checks that it fails with std::bad_alloc, leaves nothing behind, and that the
// module then still gives the recorded result.
int OutOfMemoryChild(Which w, const Population& big, double N, long headroom) {
  // The failed call may have grown the module's persistent array (one block of at
  // most one 32-bit entry per solution) before running out; anything beyond that
  // would be storage left behind.
  const long long persistentAllowance = 4LL * static_cast<long long>(big.n);
  try {
    Watched m(w);
    const Population small = SmallPopulation();
    const Outcome before = CallOn(w, m.module, small, 4);
    if (before.failed) return kChildSetupFailed;
    std::vector<ArrayPtr> in;
    in.push_back(testhost::Matrix(big.fdim, big.n, big.F));
    in.push_back(testhost::Matrix(big.xdim, big.n, big.X));
    in.push_back(testhost::Matrix(1, big.V.size(), big.V));
    if (w == Which::Velkor) in.push_back(testhost::Scalar(N));
    const long arrays = testhost::LiveArrays();
    const long blocks = probe::liveBlocks;
    const long long bytes = probe::liveBytes;
    testhost::CallLog().clear();
    testhost::CallLog().reserve(64);

    rlimit saved{};
    if (getrlimit(RLIMIT_AS, &saved) != 0) return kChildNoLimit;
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + headroom);
    if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) return kChildNoLimit;
    if (setrlimit(RLIMIT_AS, &lowered) != 0) return kChildNoLimit;
    Invocation v = Invoke(m.module, 3, in);
    setrlimit(RLIMIT_AS, &saved);

    if (v.kind == Invocation::Returned) return kChildReturned;
    if (v.kind != Invocation::OutOfMemory) return kChildOtherError;
    if (testhost::LiveArrays() != arrays) return kChildArraysLeft;
    if (m.watched && (probe::liveBlocks > blocks + 1 || probe::liveBytes > bytes + persistentAllowance))
      return kChildBlocksLeft;
    in.clear();
    const Outcome after = CallOn(w, m.module, small, 4);
    if (!Difference(before, after).empty()) return kChildLaterCallDiffers;
    return kChildOk;
  } catch (...) {
    return kChildSetupFailed;
  }
}

// The address sanitizer reserves a vast address space for itself and treats its
// exhaustion as fatal, so the address-space limit tests cannot run under it.
#ifdef ROBUSTNESS_UNDER_ASAN
#define SKIP_IF_ADDRESS_SPACE_RESERVED() \
  GTEST_SKIP() << "the address sanitizer reserves address space and treats exhaustion as fatal"
#else
#define SKIP_IF_ADDRESS_SPACE_RESERVED() (void)0
#endif

void RunOutOfMemoryChild(Which w, const Population& big, double N, long headroom) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(OutOfMemoryChild(w, big, N, headroom));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), kChildOk) << DescribeChild(WEXITSTATUS(status));
}

Population Uniform(std::size_t n, std::size_t fdim, std::size_t xdim) {
  Population p;
  p.n = n, p.fdim = fdim, p.xdim = xdim;
  p.F.resize(n * fdim);
  // Mutually non-dominated on the first two objectives, so that every solution is
  // in one front.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t t = 0; t < fdim; ++t)
      p.F[i * fdim + t] = t == 0 ? static_cast<double>(i) : (t == 1 ? static_cast<double>(n - i) : 1.0);
  p.X.assign(n * xdim, 0.5);
  p.V.assign(n, 0.0);
  return p;
}

// ---------------------------------------------------------------------------------
// Allocation failure at each allocation of a call in turn.
// ---------------------------------------------------------------------------------
// Returns the number of allocations made to fail.
long FailEachAllocation(Which w, const Population& p, double N) {
  Watched m(w);
  if (!m.watched) {
    ADD_FAILURE() << "module code segment not found";
    return 0;
  }
  // The first call sizes the module's persistent storage for this population.
  const Outcome reference = CallOn(w, m.module, p, N);
  if (reference.failed) {
    ADD_FAILURE() << reference.error;
    return 0;
  }

  std::vector<ArrayPtr> in;
  in.push_back(testhost::Matrix(p.fdim, p.n, p.F));
  in.push_back(testhost::Matrix(p.xdim, p.n, p.X));
  in.push_back(testhost::Matrix(1, p.V.size(), p.V));
  if (w == Which::Velkor) in.push_back(testhost::Scalar(N));

  long failures = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of the call fails");
    const long arrays = testhost::LiveArrays();
    const long blocks = probe::liveBlocks;
    const long long bytes = probe::liveBytes;
    probe::moduleNews = 0;
    probe::failAt = k;
    Invocation v = Invoke(m.module, 3, in);
    probe::failAt = -1;
    if (probe::moduleNews <= k) {
      // The call made fewer allocations than k: it ran to the end.
      EXPECT_EQ(v.kind, Invocation::Returned) << v.what;
      break;
    }
    ++failures;
    if (v.kind != Invocation::OutOfMemory) {
      ADD_FAILURE() << "ended with: " << v.what;
      break;
    }
    EXPECT_EQ(testhost::LiveArrays(), arrays) << "host arrays left behind";
    EXPECT_EQ(probe::liveBlocks, blocks) << "module heap blocks left behind";
    EXPECT_EQ(probe::liveBytes, bytes);
    const Outcome again = CallOn(w, m.module, p, N);
    const std::string diff = Difference(reference, again);
    if (!diff.empty()) {
      ADD_FAILURE() << "the next call after the failure: " << diff;
      break;
    }
  }
  return failures;
}

Population LayeredPopulation(std::size_t n) {
  // Several fronts, duplicates, an epsilon cycle and infeasible solutions, so that
  // feasibility ordering, ranking and density truncation all run.
  Rng r{77};
  Population p = RandomPopulation(r, n, 2, 2, 0);
  p.V.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.V[i] = i % 5 == 4 ? 1.0 : 0.0;
  if (n >= 3) {
    const double cycle[] = {1e-6, 1e-6, 2e-6, -1e-6, 0, 0};
    std::copy(cycle, cycle + 6, p.F.begin());
  }
  return p;
}

}  // namespace

// =================================================================================
// Rejected inputs
// =================================================================================

TEST(Rejected, EveryInputClassAndItsMessage) {
  const std::vector<RejectCase> cases = AllRejectCases();
  ASSERT_GT(cases.size(), 200u);
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    const Outcome reference = CallOn(w, m.module, SmallPopulation(), 4);
    ASSERT_FALSE(reference.failed) << reference.error;
    for (const RejectCase& c : cases)
      if (c.which == w) ExpectRejected(m, c);
    // The module is unharmed by all of them.
    EXPECT_EQ(Difference(reference, CallOn(w, m.module, SmallPopulation(), 4)), "");
  }
}

// One set of inputs with every fault at once; repairing them one by one must walk
// through the messages in checking order.
TEST(Rejected, ChecksApplyInOrder) {
  for (Which w : {Which::Velkor, Which::Quastel}) {
    SCOPED_TRACE(NameOf(w));
    Watched m(w);
    int nrhs = InputCount(w) + 1;
    int nlhs = 1;
    ArrayPtr F = HugeOfClass(k2p31, 3, ClassId::Single);
    ArrayPtr X = HugeOfClass(k2p31, 4, ClassId::Int32);
    ArrayPtr V = testhost::OfClass(1, 1, ClassId::Char);
    ArrayPtr N = testhost::OfClass(1, 1, ClassId::Logical);
    ArrayPtr extra = testhost::Scalar(1);
    auto run = [&](const std::string& message) {
      std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
      if (w == Which::Velkor) in.push_back(N.get());
      while (static_cast<int>(in.size()) < nrhs) in.push_back(extra.get());
      testhost::CallLog().clear();
      const long arrays = testhost::LiveArrays();
      testhost::CallResult r;
      try {
        r = m.module.Call(nlhs, in);
      } catch (const std::exception& e) {
        FAIL() << "expected '" << message << "', call ended with: " << e.what();
      }
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.error, message);
      EXPECT_EQ(testhost::LiveArrays(), arrays);
      for (const auto& slot : r.outputs) EXPECT_EQ(slot.get(), nullptr);
    };
    run(w == Which::Velkor ? kFourInputs : kThreeInputs);
    nrhs = InputCount(w);
    run(kThreeOutputs);
    nlhs = 3;
    run(kSameNumber);
    X = HugeOfClass(k2p31, 3, ClassId::Int32);
    run(kRealF);
    testhost::Get(F.get()).cls = ClassId::Double;
    run(kRealX);
    testhost::Get(X.get()).cls = ClassId::Double;
    run(kRealV);
    V = Row({0});
    run(kLargeF);
    F = Filled(2, 3);
    run(kLargeX);
    X = Filled(5, 3);
    run(kShortV);
    V = Row({0, 1, 2});
    if (w == Which::Velkor) {
      run(kRealN);
      N = testhost::Scalar(kNaN);
      run(kBadN);
      N = testhost::Scalar(2);
    }
    std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
    if (w == Which::Velkor) in.push_back(N.get());
    testhost::CallResult r = m.module.Call(3, in);
    EXPECT_FALSE(r.failed) << r.error;
  }
}

// Inputs at the edge of each check that must be accepted.
TEST(Rejected, BoundaryInputsAreAccepted) {
  Watched v(Which::Velkor);
  const Population p = SmallPopulation();
  for (double N : {-0.7, -0.0, -0.999999999, 0.0, 0.3}) {
    const Outcome o = testio::CallVelkor(v.module, p, N);
    ASSERT_FALSE(o.failed) << "N = " << N << ": " << o.error;
    EXPECT_EQ(o.f2Cols, 0u);
    EXPECT_EQ(o.x2Cols, 0u);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.v2Cols, 0u);
  }
  for (double N : {6.0, 7.0, 2147483647.0, 2147483647.999}) {
    const Outcome o = testio::CallVelkor(v.module, p, N);
    ASSERT_FALSE(o.failed) << "N = " << N << ": " << o.error;
    EXPECT_EQ(o.v2Cols, 6u) << "N = " << N;
  }
  {
    // N given as a matrix: its first element counts.
    auto r = Invoke(v.module, 3,
                    Inputs(testhost::Matrix(2, 6, p.F), testhost::Matrix(1, 6, p.X), testhost::Matrix(1, 6, p.V),
                           testhost::Matrix(2, 2, {2, kNaN, -1, kInf})));
    ASSERT_EQ(r.kind, Invocation::Returned) << r.what;
    EXPECT_EQ(testhost::Get(r.result.outputs[2].get()).n, 2u);
  }
  // Empty populations, with V empty as well.
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    Population empty;
    empty.fdim = 2, empty.xdim = 3, empty.n = 0;
    const Outcome o = CallOn(w, m.module, empty, 5);
    ASSERT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.f2Rows, 2u);
    EXPECT_EQ(o.x2Rows, 3u);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.f2Cols + o.x2Cols + o.v2Cols, 0u);
  }
}

// Sizes that the checks must let through reach the data: with arrays that have no
// data, the call then stops in the host when the module asks for it.
TEST(Rejected, LargestAcceptedSizesReachTheData) {
  struct Accepted {
    const char* name;
    std::size_t fm, fn, xm;
  };
  const Accepted cases[] = {
      {"F with 2^31-1 rows", k2p31 - 1, 1, 1},
      {"F with 2^31-1 columns", 1, k2p31 - 1, 1},
      {"F with exactly 2^31 elements", 65536, 32768, 1},
      {"X with exactly 2^31 elements", 1, 32768, 65536},
      {"F with no rows and 2^31-1 columns", 0, k2p31 - 1, 0},
  };
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    for (const Accepted& c : cases) {
      SCOPED_TRACE(std::string(NameOf(w)) + ": " + c.name);
      std::vector<ArrayPtr> in = Inputs(Huge(c.fm, c.fn), Huge(c.xm, c.fn), Huge(1, c.fn));
      if (w == Which::Velkor) in.push_back(testhost::Scalar(1));
      const long arrays = testhost::LiveArrays();
      const long blocks = probe::liveBlocks;
      testhost::CallLog().clear();
      Invocation v = Invoke(m.module, 3, in);
      EXPECT_EQ(v.kind, Invocation::Escaped) << v.what;
      EXPECT_EQ(v.what, "module read the data of a virtual array");
      EXPECT_EQ(testhost::LiveArrays(), arrays);
      EXPECT_EQ(probe::liveBlocks, blocks);
      const auto& log = testhost::CallLog();
      EXPECT_EQ(std::count(log.begin(), log.end(), "mexErrMsgTxt"), 0) << JoinLog();
      EXPECT_EQ(std::count(log.begin(), log.end(), "mxCreateDoubleMatrix_730"), 0) << JoinLog();
    }
  }
}

// =================================================================================
// Memory exhaustion
// =================================================================================

// The store of a large population does not fit in the address space left.
TEST(OutOfMemory, AddressSpaceLimitVelkorStore) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Velkor, Uniform(100000, 64, 64), 10, 32L << 20);
}

TEST(OutOfMemory, AddressSpaceLimitQuastelStore) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Quastel, Uniform(100000, 64, 64), 0, 32L << 20);
}

// The store fits, the ranking's dominance table over 40000 feasible solutions
// (about 200 MB as bits) does not.
TEST(OutOfMemory, AddressSpaceLimitVelkorRanking) {
  SKIP_IF_ADDRESS_SPACE_RESERVED();
  RunOutOfMemoryChild(Which::Velkor, Uniform(40000, 2, 1), 10, 48L << 20);
}

TEST(OutOfMemory, EachAllocationOfAVelkorCallFails) {
  const std::size_t n = Light() ? 24 : 60;
  const Population p = LayeredPopulation(n);
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  for (double N : {0.0, 1.0, static_cast<double>(n / 3), static_cast<double>(n / 2), static_cast<double>(n)}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const long failures = FailEachAllocation(Which::Velkor, p, N);
    EXPECT_GT(failures, 0);
    RecordProperty("allocations_failed_N" + std::to_string(static_cast<int>(N)), static_cast<int>(failures));
  }
}

TEST(OutOfMemory, EachAllocationOfAQuastelCallFails) {
  if (!probe::Active()) GTEST_SKIP() << "another allocator has replaced operator new";
  EXPECT_GT(FailEachAllocation(Which::Quastel, LayeredPopulation(Light() ? 24 : 60), 0), 0);
  // An empty population needs no storage, so no allocation is there to fail.
  Population empty;
  empty.fdim = 2, empty.xdim = 1;
  EXPECT_EQ(FailEachAllocation(Which::Quastel, empty, 0), 0);
}

// =================================================================================
// Repeated calls, load and unload
// =================================================================================

class RepeatedCalls : public ::testing::TestWithParam<Which> {};

TEST_P(RepeatedCalls, ResultsMatchAFreshModuleAndMemoryStaysBounded) {
  const Which w = GetParam();
  const std::size_t calls = Light() ? 1000 : 6000;
  std::vector<Job> jobs = MakeJobs(w, Light() ? 16 : 40, Light() ? 80 : 160);
  RecordFreshResults(w, jobs);
  ASSERT_FALSE(IsLoaded(PathOf(w))) << "the module stayed loaded, so the reference calls were not first calls";

  Watched m(w);
  auto callJob = [&](const Job& job) -> std::string {
    testhost::CallLog().clear();
    const Outcome o = CallOn(w, m.module, job.p, job.N);
    return Difference(job.fresh, o);
  };
  // Warm-up: every job once, so that the persistent storage reaches its largest
  // size and the host's call log its longest.
  for (const Job& job : jobs) ASSERT_EQ(callJob(job), "") << "n = " << job.p.n;

  // Growing, shrinking, alternating extremes, then random order.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return jobs[a].p.n < jobs[b].p.n; });
  std::vector<std::size_t> sequence;
  Rng r{99};
  while (sequence.size() < calls) {
    switch ((sequence.size() / order.size()) % 4) {
      case 0: sequence.insert(sequence.end(), order.begin(), order.end()); break;
      case 1: sequence.insert(sequence.end(), order.rbegin(), order.rend()); break;
      case 2:
        for (std::size_t i = 0; i < order.size(); ++i)
          sequence.push_back(i % 2 == 0 ? order[i / 2] : order[order.size() - 1 - i / 2]);
        break;
      default:
        for (std::size_t i = 0; i < order.size(); ++i) sequence.push_back(r.Below(order.size()));
    }
  }
  sequence.resize(calls);
  const long heapBase = HeapInUse();
  const long long moduleBase = probe::liveBytes;
  const long long allBase = probe::allBytes;
  const long arraysBase = testhost::LiveArrays();

  long heapMax = heapBase;
  long long moduleMax = moduleBase;
  long long allMax = allBase;
  std::size_t mismatches = 0;
  for (std::size_t c = 0; c < sequence.size(); ++c) {
    const Job& job = jobs[sequence[c]];
    const std::string diff = callJob(job);
    if (!diff.empty() && ++mismatches <= 5)
      ADD_FAILURE() << "call " << c << " (n = " << job.p.n << ", N = " << job.N << "): " << diff;
    heapMax = std::max(heapMax, HeapInUse());
    moduleMax = std::max(moduleMax, probe::liveBytes);
    allMax = std::max(allMax, probe::allBytes);
    ASSERT_EQ(testhost::LiveArrays(), arraysBase);
  }
  EXPECT_EQ(mismatches, 0u);
  // Between calls the module holds only its persistent array, already at its
  // largest after the warm-up.
  EXPECT_EQ(moduleMax, moduleBase);
  // Nor does anything else keep a block of a call: the C++ heap between calls is
  // exactly what it was after the warm-up.
  EXPECT_EQ(allMax, allBase) << "C++ heap blocks in use grew over " << calls << " calls";
  // The allocator's own count also holds the blocks that its thread cache keeps,
  // so it may move a little, but a leak of one store per call would show.
  EXPECT_LE(heapMax - heapBase, 512L << 10) << "heap in use grew over " << calls << " calls";
}

INSTANTIATE_TEST_SUITE_P(BothModules, RepeatedCalls, ::testing::Values(Which::Velkor, Which::Quastel),
                         [](const ::testing::TestParamInfo<Which>& i) { return std::string(NameOf(i.param)); });

// A larger population first, then a smaller one: the same as the smaller alone.
TEST(RepeatedCalls, ShrinkingPopulationMatchesItsFirstCall) {
  Rng r{5};
  const Population big = RandomPopulation(r, 300, 3, 2, 1);
  const Population small = RandomPopulation(r, 17, 3, 2, 1);
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Outcome alone;
    {
      Module fresh(PathOf(w));
      alone = CallOn(w, fresh, small, 9);
    }
    Module m(PathOf(w));
    ASSERT_FALSE(CallOn(w, m, big, 150).failed);
    EXPECT_EQ(Difference(alone, CallOn(w, m, small, 9)), "") << NameOf(w);
  }
}

TEST(LoadUnload, ConstructCallAndDestroyRepeatedly) {
  const int cycles = Light() ? 30 : 300;
  const Population p = LayeredPopulation(30);
  Outcome reference[2];
  long heapAfterWarmUp = 0;
  long long blocksAfterWarmUp = 0;
  const long arrays = testhost::LiveArrays();
  for (int c = 0; c < cycles; ++c) {
    for (Which w : {Which::Velkor, Which::Quastel}) {
      SCOPED_TRACE(std::string(NameOf(w)) + " cycle " + std::to_string(c));
      const int i = w == Which::Velkor ? 0 : 1;
      {
        Module m(PathOf(w));
        EXPECT_EQ(m.ApiVersion(), (std::pair<unsigned, unsigned>(131450u, 0u)));
        const Outcome o = CallOn(w, m, p, 11);
        ASSERT_FALSE(o.failed) << o.error;
        if (c == 0) {
          reference[i] = o;
        } else {
          EXPECT_EQ(Difference(reference[i], o), "");
        }
        // An error leaves nothing that would keep the module alive.
        auto bad = Invoke(m, 3, Inputs(GoodF(), Filled(1, 5), GoodV()));
        EXPECT_EQ(bad.kind, Invocation::Raised);
      }
      ASSERT_FALSE(IsLoaded(PathOf(w))) << "the module was not unloaded";
    }
    // Both at once, interleaved: each keeps its own state.
    {
      Module v(PathOf(Which::Velkor)), q(PathOf(Which::Quastel));
      EXPECT_EQ(Difference(reference[0], CallOn(Which::Velkor, v, p, 11)), "");
      EXPECT_EQ(Difference(reference[1], CallOn(Which::Quastel, q, p, 0)), "");
      EXPECT_EQ(Difference(reference[0], CallOn(Which::Velkor, v, p, 11)), "");
    }
    testhost::CallLog().clear();
    if (c == 4) {
      heapAfterWarmUp = HeapInUse();
      blocksAfterWarmUp = probe::allBytes;
    }
  }
  if (probe::Active()) {
    EXPECT_EQ(probe::allBytes, blocksAfterWarmUp) << "C++ heap grew over the load cycles";
  }
  EXPECT_EQ(testhost::LiveArrays(), arrays);
  EXPECT_LE(HeapInUse() - heapAfterWarmUp, 64L << 10) << "heap in use grew over " << cycles << " load cycles";
}

// =================================================================================
// Failures found by fuzzing
// =================================================================================

// Velkor with no objectives (F of 0 rows) and a front to thin: the density stage
// once formed a pointer into its empty objective table, an offset from a null
// pointer, which clang's undefined-behaviour sanitizer stops at.
TEST(FoundByFuzzing, VelkorWithoutObjectivesThinsAFront) {
  Module m(PathOf(Which::Velkor));
  Population p;
  p.fdim = 0, p.xdim = 1, p.n = 4;
  p.X = {10, 11, 12, 13};
  p.V = {0, 0, 0, 0};
  const Outcome o = testio::CallVelkor(m, p, 2);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.f2Rows, 0u);
  EXPECT_EQ(o.x2Cols, 2u);
}

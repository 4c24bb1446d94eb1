// SPDX-License-Identifier: BSD-3-Clause
// Speed and memory of Velkor and Quastel, called through the built module files as
// MATLAB calls them (the test host loads each file with dlopen), beside the plain
// models of the tests and a floor: one bare all-pairs dominance count over the same
// solutions. Prints one Markdown table, then the growth of the time per pair.
//
//   bench            the full run
//   bench --smoke    n = 200 only, one run each (what CTest runs); no timing is judged
//
// The exit status is 1 when a module's output differs from its model's, and in a
// smoke run also when a module or model measurement did not complete.
//
// Every measurement runs in a forked child of its own: the child times the calls,
// counts the heap bytes of each call through the counting allocator, and hands its
// numbers back through a pipe. A child that runs out of its memory or time limit
// only costs its own row.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "cpu_features.h"
#include "floor.h"
#include "module_io.h"
#include "workloads.h"

#include "models/filter_model.h"
#include "models/select_model.h"

#ifndef BENCH_CXX_FLAGS
// Fallback that lets the file compile when the build passes no flags string; the value is only
// printed in the heading of the report.
#define BENCH_CXX_FLAGS "?"
#endif

namespace {

using benchwork::Kind;

// ---------------------------------------------------------------- options

struct Options {
  bool smoke = false;
  bool shapesOnly = false;
  bool toleranceOnly = false;
  bool setsOnly = false;
  bool models = true;
  // Inclusive limit: a population of exactly maxN solutions is still run.
  std::size_t maxN = 100000;
  // The default paths of both modules come from macros; --velkor and --quastel replace them at run
  // time.
  std::string velkor = VELKOR_MODULE;
  std::string quastel = QUASTEL_MODULE;
};

void Usage() {
  std::fprintf(stderr,
               "usage: bench [--smoke] [--shapes] [--tolerance] [--sets] [--max-n N] [--no-model] [--velkor FILE] "
               "[--quastel FILE]\n"
               "  --smoke      n = 200 only, one run per measurement (also BENCH_SMOKE=1)\n"
               "  --shapes     only the extreme shapes (peak memory)\n"
               "  --tolerance  only the tolerance workloads W4 and W5\n"
               "  --sets       only W1 and W2 under every instruction set the processor has, each\n"
               "               against the floor compiled for the same set\n"
               "  --max-n N    leave out populations larger than N\n"
               "  --no-model   do not time the plain models\n");
}

// Fills o from the environment and then from the arguments. Returns false at the first unknown
// option or at an option whose value is missing; main then prints the usage text and exits with 2,
// before a module is loaded.
bool Parse(int argc, char** argv, Options& o) {
  const char* env = std::getenv("BENCH_SMOKE");
  // Unset, empty and "0" leave the smoke run off; other values turn it on. The arguments can only
  // add to this, since no option clears smoke.
  if (env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0) o.smoke = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current one and advances i, so that the loop does not read it
    // again as an option. With nothing left it returns false, the comparisons below fail as well,
    // and the final else rejects the command line.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--smoke") {
      o.smoke = true;
    } else if (a == "--shapes") {
      o.shapesOnly = true;
    } else if (a == "--tolerance") {
      o.toleranceOnly = true;
    } else if (a == "--sets") {
      o.setsOnly = true;
    } else if (a == "--no-model") {
      o.models = false;
    } else if (a == "--max-n" && value(v)) {
      o.maxN = static_cast<std::size_t>(std::strtoull(v.c_str(), nullptr, 10));
    } else if (a == "--velkor" && value(v)) {
      o.velkor = v;
    } else if (a == "--quastel" && value(v)) {
      o.quastel = v;
    } else {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- isolated runs

constexpr int kMaxRuns = 32;

// What a child hands back; plain data, written whole into the pipe.
struct Sample {
  int state = 0;  // 0 measured, 1 failed with an exception
  // Number of leading entries of seconds that are filled; the parent takes the median over these
  // alone.
  int runs = 0;
  double seconds[kMaxRuns] = {};
  double peakBytes = 0;  // largest heap growth of one call over its starting level
  uint64_t digest = 0;   // of the first timed call's result
  char note[200] = {};
};

struct Job {
  std::function<void()> run;         // the timed work
  std::function<uint64_t()> digest;  // of the result of run, after the first timed run
  std::function<void()> clear;       // drops the result; not timed
  int warmups = 0;
  int runs = 1;
  // Covers the whole child, warm-ups, timed runs and digest together, and not one call.
  unsigned timeoutSeconds = 600;
};

// 20 GiB of address space, which counts mappings inherited from the parent as well as the heap. It
// must stay above kModelBytesLimit, or model runs that the estimate admits would fail for want of
// memory.
constexpr rlim_t kChildAddressSpace = rlim_t{20} << 30;

// Body of the forked child. It runs the job under its limits, writes one Sample to fd and leaves
// the process, so control never comes back into the copy of Isolated that called it.
[[noreturn]] void ChildMain(const Job& job, int fd) {
  Sample s;
  rlimit lim{kChildAddressSpace, kChildAddressSpace};
  // Set after the fork, so the limit binds this child and leaves the parent and later children as
  // they were.
  setrlimit(RLIMIT_AS, &lim);
  // SIGALRM keeps its default action here and ends the process; Isolated recognises that signal
  // and reports a time limit.
  alarm(job.timeoutSeconds);
  try {
    // One call, timed and weighed. ResetPeak puts the peak at the level held in base, so Peak() -
    // base is the growth caused by this call alone: from 50 MB held to a peak of 80 MB it is 30
    // MB. The counters are read outside the two clock readings.
    auto once = [&]() {
      const int64_t base = benchmem::Current();
      benchmem::ResetPeak();
      const auto t0 = std::chrono::steady_clock::now();
      job.run();
      const auto t1 = std::chrono::steady_clock::now();
      s.peakBytes = std::max(s.peakBytes, static_cast<double>(benchmem::Peak() - base));
      return std::chrono::duration<double>(t1 - t0).count();
    };
    // The times of warm-up calls are dropped, but their heap growth still enters peakBytes through
    // once.
    for (int w = 0; w < job.warmups; ++w) {
      once();
      job.clear();
    }
    // The clamp keeps r inside seconds[kMaxRuns] and guarantees at least one timed run, which the
    // median and the digest need.
    const int runs = std::min(std::max(job.runs, 1), kMaxRuns);
    for (int r = 0; r < runs; ++r) {
      s.seconds[r] = once();
      s.runs = r + 1;
      // The digest is computed after once has read the clock and the peak, so neither its time nor
      // its heap use is counted. The later runs are not digested.
      if (r == 0) s.digest = job.digest();
      // Dropping the result here keeps it out of the next call's starting level, and keeps its
      // release out of the next call's time.
      job.clear();
    }
  } catch (const std::exception& e) {
    // An exception, std::bad_alloc from the address space limit included, becomes a reported
    // failure. Runs finished before it are not used, because the parent looks at state first. A
    // longer message is cut to fit note.
    s.state = 1;
    std::snprintf(s.note, sizeof s.note, "failed: %s", e.what());
  }
  const char* p = reinterpret_cast<const char*>(&s);
  std::size_t left = sizeof s;
  // write may accept fewer bytes than offered, so the loop goes on from where it stopped. On an
  // error it gives up, and the parent sees a short report.
  while (left > 0) {
    const ssize_t w = write(fd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  // _exit skips exit handlers, static destructors and the flushing of stdio buffers, all of which
  // belong to the parent's copy of the program.
  _exit(0);
}

struct Measured {
  bool ok = false;
  std::string note;  // why there is no number
  double median = 0;
  double peakBytes = 0;
  uint64_t digest = 0;
  int runs = 0;
};

// Forks, lets the child run the job and turns its Sample into a Measured. Whatever goes wrong, ok
// stays false and note says why, so callers need to test ok before they use the numbers. The job's
// lambdas run in the child's copy of memory: variables they change keep their old values here, and
// only the Sample comes back.
Measured Isolated(const Job& job) {
  Measured m;
  int fds[2];
  if (pipe(fds) != 0) {
    m.note = "pipe failed";
    return m;
  }
  // Text still buffered at the fork would exist in both processes and could appear twice if
  // something in the child flushed it.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    m.note = "fork failed";
    return m;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildMain(job, fds[1]);
  }
  // The parent must give up its write end before reading. Otherwise the pipe would never report
  // end of file after a child died early, and the read loop would wait for ever.
  close(fds[1]);
  Sample s;
  char* p = reinterpret_cast<char*>(&s);
  std::size_t got = 0;
  // Reads before waiting for the child, so a child blocked on a full pipe could not hold up both
  // sides. The loop ends with a whole Sample or at end of file.
  while (got < sizeof s) {
    const ssize_t r = read(fds[0], p + got, sizeof s - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child, which would otherwise stay as a zombie, and fetches the status that explains
  // a short report.
  waitpid(pid, &status, 0);
  // A partial Sample is never interpreted. The signal tells a time limit from another violent end;
  // a child that exited without writing everything gives "no report".
  if (got < sizeof s) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      m.note = "time limit";
    else if (WIFSIGNALED(status))
      m.note = "killed by signal " + std::to_string(WTERMSIG(status));
    else
      m.note = "no report";
    return m;
  }
  if (s.state != 0) {
    m.note = s.note;
    return m;
  }
  std::vector<double> t(s.seconds, s.seconds + s.runs);
  std::sort(t.begin(), t.end());
  // With 15 runs h is 7, the middle of the sorted times. With 2 runs, which the model's budget can
  // produce, h is 1 and the median is the mean of t[0] and t[1].
  const std::size_t h = t.size() / 2;
  m.median = t.size() % 2 == 1 ? t[h] : 0.5 * (t[h - 1] + t[h]);
  m.ok = true;
  m.runs = s.runs;
  m.peakBytes = s.peakBytes;
  m.digest = s.digest;
  return m;
}

// ---------------------------------------------------------------- results

uint64_t Mix(uint64_t h, uint64_t v) {
  // Folds the eight bytes of v into h, lowest first. Multiplying after each xor makes the result
  // depend on the order of the values. The shifts make it independent of the machine's byte order.
  for (int b = 0; b < 8; ++b) {
    h ^= (v >> (8 * b)) & 0xff;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Reduces an outcome to one number small enough for the pipe. Module and model results both go
// through here, so whatever is mixed in, the failure flag and error text included, is part of what
// "Same output" compares.
uint64_t Digest(const testio::Outcome& o) {
  uint64_t h = 0xcbf29ce484222325ull;
  h = Mix(h, o.failed ? 1 : 0);
  for (char c : o.error) h = Mix(h, static_cast<unsigned char>(c));
  for (std::size_t v : {o.f2Rows, o.f2Cols, o.x2Rows, o.x2Cols, o.v2Rows, o.v2Cols}) h = Mix(h, v);
  for (const auto* list : {&o.F2, &o.X2, &o.V2}) {
    // Mixing in the length first separates the lists: a value moved from the end of one to the
    // start of the next changes the digest.
    h = Mix(h, list->size());
    for (double d : *list) h = Mix(h, testio::Bits(d));
  }
  return h;
}

// ---------------------------------------------------------------- plan

struct Plan {
  int warmups, runs;
};

// Short calls are noisy and cheap, so small populations get more repetitions: 2 + 15 calls up to n
// = 200, 1 + 7 up to 2000, 3 up to 20000 and a single one beyond. The counts must not exceed
// kMaxRuns, and the report's heading quotes them.
Plan PlanFor(std::size_t n, bool smoke) {
  if (smoke) return {0, 1};
  if (n <= 200) return {2, 15};
  if (n <= 2000) return {1, 7};
  if (n <= 20000) return {0, 3};
  return {0, 1};
}

// Limits of the plain model: one call longer than this, or needing more heap, is not
// attempted. Both are estimated from the same model at the next smaller n with
// n-squared growth.
constexpr double kModelSecondsLimit = 120;
// Below the child's address space of 20 GiB, about 21.5e9 bytes, which leaves room for mappings
// other than the model's heap.
constexpr double kModelBytesLimit = 16e9;
// All calls of one model measurement together should stay near this.
constexpr double kModelBudgetSeconds = 60;
// The module is not attempted where its estimate exceeds this.
constexpr double kModuleSecondsLimit = 300;

// Latest successful measurement under one key; n = 0 stands for none.
struct Last {
  std::size_t n = 0;
  double seconds = 0, bytes = 0;
};

struct Estimate {
  bool known = false;
  double seconds = 0, bytes = 0;
};

// Extrapolates from the last size measured under key. If n = 2000 took 0.05 s, then g = 10 at n =
// 20000 and the estimate is 0.05 * 100 = 5 s, with the bytes scaled alike. known stays false
// without an earlier smaller size, and callers then run the measurement unconditionally.
Estimate EstimateFrom(const std::map<std::string, Last>& seen, const std::string& key, std::size_t n) {
  Estimate e;
  auto it = seen.find(key);
  if (it == seen.end() || it->second.n == 0 || it->second.n >= n) return e;
  const double g = static_cast<double>(n) / static_cast<double>(it->second.n);
  e.known = true;
  e.seconds = it->second.seconds * g * g;
  e.bytes = it->second.bytes * g * g;
  return e;
}

// ---------------------------------------------------------------- formatting

std::string Fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Keeps about three significant digits: 0.01234 s is 12.34 ms and prints as 12.3. The thresholds
// test the value before rounding, so 9.999 ms prints as 10.00.
std::string Ms(double seconds) {
  const double ms = seconds * 1e3;
  if (ms < 1) return Fmt("%.3f", ms);
  if (ms < 10) return Fmt("%.2f", ms);
  if (ms < 100) return Fmt("%.1f", ms);
  return Fmt("%.0f", ms);
}

std::string Mb(double bytes) {
  const double mb = bytes / 1e6;
  if (mb < 1) return Fmt("%.3f", mb);
  if (mb < 100) return Fmt("%.1f", mb);
  return Fmt("%.0f", mb);
}

std::string Ratio(double a, double b) {
  // A time or size of zero has no meaningful ratio; the dash also avoids the division.
  if (b <= 0) return "–";
  const double r = a / b;
  if (r < 10) return Fmt("%.2f", r);
  if (r < 100) return Fmt("%.1f", r);
  return Fmt("%.0f", r);
}

// Divides by n * n / 2, where n is the whole population even if only part of it is ranked. At n =
// 2000 that is 2e6 pairs, so 0.01 s gives 5.00 ns.
std::string Ns(double seconds, std::size_t n) {
  const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n);
  return Fmt("%.2f", seconds * 1e9 / pairs);
}

std::string CpuName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto c = line.find(':');
      // Skips the colon and the space after it. The first matching line is enough, since the file
      // repeats the entry for each logical processor.
      if (c != std::string::npos) return line.substr(c + 2);
    }
  }
  return "unknown CPU";
}

// A workload's inputs as host arrays; In gives the arguments of one module.
struct Inputs {
  testhost::ArrayPtr F, X, V, N;
  Inputs(const testio::Population& pop, double survivors)
      : F(testhost::Matrix(pop.fdim, pop.n, pop.F)),
        X(testhost::Matrix(pop.xdim, pop.n, pop.X)),
        V(testhost::Matrix(1, pop.n, pop.V)),
        N(testhost::Scalar(survivors)) {}
  // The pointers are borrowed from this object, which must outlive the calls made with them.
  // Velkor takes the number of survivors as a fourth argument; Quastel gets three.
  std::vector<const mxArray*> In(bool isVelkor) const {
    std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
    if (isVelkor) in.push_back(N.get());
    return in;
  }
};

// One module call on the inputs `in`, timed in a child process as Isolated does, the
// digest of its outputs kept; a call that fails counts as not measured.
Measured TimeCall(const testhost::Module& module, const std::vector<const mxArray*>& in, int warmups, int runs,
                  unsigned timeoutSeconds = 600) {
  // Shared by the three lambdas through references. That is sound because Isolated returns before
  // this frame ends.
  testhost::CallResult result;
  Job job;
  job.run = [&]() {
    result = module.Call(3, in);
    // ChildMain learns of failures through exceptions only; without the throw a failed call would
    // be timed as if it were a good one. The module's message ends up in the table as the note.
    if (result.failed) throw std::runtime_error("module error: " + result.error);
  };
  job.digest = [&]() { return Digest(testio::ReadOutcome(result)); };
  job.clear = [&]() { result = testhost::CallResult{}; };
  job.warmups = warmups;
  job.runs = runs;
  job.timeoutSeconds = timeoutSeconds;
  return Isolated(job);
}

// The floor over `objectives`, compiled for `set`, timed as Isolated does; its
// digest is the number of pairs counted.
Measured TimeFloor(const benchfloor::Objectives& objectives, benchfloor::FloorSet set, int warmups, int runs) {
  uint64_t pairCount = 0;
  Job job;
  job.run = [&]() { pairCount = benchfloor::CountDominancePairs(objectives, set); };
  // The count travels in the digest field because that is the only result a child returns; main
  // prints it in the Populations table.
  job.digest = [&]() { return pairCount; };
  job.clear = [] {};
  job.warmups = warmups;
  job.runs = runs;
  return Isolated(job);
}

// ---------------------------------------------------------------- rows

struct Row {
  std::string module;
  Kind kind;
  std::size_t n, fdim;
  double N;  // survivors asked (Velkor only)
  Measured mod, model, floor;
  // "yes" or "**NO**" once module and model have both been measured, otherwise a dash.
  std::string same;
};

struct PopulationInfo {
  Kind kind;
  // ranked is the number of solutions that the floor compares, which can be smaller than n.
  std::size_t n, fdim, ranked;
  uint64_t pairs;
};

std::string Key(const std::string& module, Kind kind, std::size_t fdim) {
  // n is left out on purpose: the sizes of one series share an entry, from which EstimateFrom
  // extrapolates to the next size.
  return module + "/" + benchwork::Name(kind) + "/" + std::to_string(fdim);
}

// ---------------------------------------------------------------- extreme shapes

// Peak heap of one call on shapes far from the usual ones: F of 1 x 10^6 (2000 of
// the 10^6 feasible, so that Velkor ranks 2000), 10^6 x 1, 10^6 x 3 and 1000 x 1000,
// F uniform in [0, 1), X one value per solution.
void RunShapes(const testhost::Module& velkor, const testhost::Module& quastel) {
  struct Shape {
    // Solutions 0, feasibleEvery, 2 * feasibleEvery and so on are feasible; 1 makes all of them
    // feasible.
    std::size_t fdim, n, feasibleEvery;
    double N;
  };
  const Shape shapes[] = {{1, 1000000, 500, 1000}, {1000000, 1, 1, 0}, {1000000, 3, 1, 1}, {1000, 1000, 1, 500}};
  std::printf("### Extreme shapes: peak memory\n\n");
  std::printf("| Module | F (FDim x n) | Feasible | N | Input MB | Module ms | Module MB | MB / input MB |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Shape& sh : shapes) {
    // The seed depends only on the shape, so repeated runs measure the same data.
    uint64_t state = 0x9E3779B97F4A7C15ULL * (sh.fdim + 7 * sh.n);
    auto unit = [&state]() {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Keeps the upper 53 bits, as many as a double holds exactly, and scales them by 2^-53, so
      // the result is at least 0 and below 1.
      return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::vector<double> f(sh.fdim * sh.n), x(sh.n), v(sh.n, 1.0);
    for (double& e : f) e = unit();
    for (std::size_t i = 0; i < sh.n; ++i) x[i] = static_cast<double>(i);
    for (std::size_t i = 0; i < sh.n; i += sh.feasibleEvery) v[i] = 0.0;
    // Rounded up to match the loop above, which starts at index 0: (1000000 + 499) / 500 = 2000.
    const std::size_t feasible = (sh.n + sh.feasibleEvery - 1) / sh.feasibleEvery;
    // Must be taken before the vectors are moved into the arrays below. For the 1 x 10^6 shape it
    // is 8 * 3 * 10^6 bytes, 24 MB.
    const double inputBytes = 8.0 * static_cast<double>(f.size() + x.size() + v.size());
    auto F = testhost::Matrix(sh.fdim, sh.n, std::move(f));
    auto X = testhost::Matrix(1, sh.n, std::move(x));
    auto V = testhost::Matrix(1, sh.n, std::move(v));
    auto Nm = testhost::Scalar(sh.N);
    for (const bool isVelkor : {true, false}) {
      std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
      if (isVelkor) in.push_back(Nm.get());
      // One call without warm-up is enough here, since the table is about peak memory.
      const Measured m = TimeCall(isVelkor ? velkor : quastel, in, 0, 1);
      const std::string shape = std::to_string(sh.fdim) + " x " + std::to_string(sh.n);
      std::printf("| %s | %s | %zu | %s | %s | %s | %s | %s |\n", isVelkor ? "Velkor" : "Quastel", shape.c_str(),
                  feasible, isVelkor ? Fmt("%.0f", sh.N).c_str() : "–", Mb(inputBytes).c_str(),
                  m.ok ? Ms(m.median).c_str() : m.note.c_str(), m.ok ? Mb(m.peakBytes).c_str() : "–",
                  m.ok ? Ratio(m.peakBytes, inputBytes).c_str() : "–");
      std::fflush(stdout);
    }
  }
  std::printf(
      "\nInput MB: F, X and V together. Module MB: peak heap growth during the call (10^6 bytes), "
      "outputs included.\n\n");
}

// ---------------------------------------------------------------- instruction sets

// The floor compiled for the instruction set that the module runs with isa (on
// arm64 the baseline floor, which the compiler vectorises with NEON).
benchfloor::FloorSet FloorFor(velkor::InstructionSet isa) {
  switch (isa) {
    case velkor::InstructionSet::Avx: return benchfloor::FloorSet::Avx;
    case velkor::InstructionSet::Avx512: return benchfloor::FloorSet::Avx512;
    case velkor::InstructionSet::Baseline:
    case velkor::InstructionSet::Neon: break;
  }
  // Also reached by the Neon and Baseline cases, which leave the switch through break.
  return benchfloor::FloorSet::Baseline;
}

// W1 and W2 at FDim 2, 3 and 10 under every instruction set that the processor has
// (VELKOR_SIMD set for the module), each module's time against the floor compiled
// for the same set, all in one run.
void RunSets(const testhost::Module& velkor, const testhost::Module& quastel, const Options& opt) {
  // Only sets that this processor can run, in the order in which their rows are printed.
  std::vector<velkor::InstructionSet> sets;
  for (velkor::InstructionSet isa : {velkor::InstructionSet::Baseline, velkor::InstructionSet::Avx,
                                     velkor::InstructionSet::Avx512, velkor::InstructionSet::Neon})
    if (velkor::InstructionSetRuns(isa)) sets.push_back(isa);
  std::printf("### Every instruction set against its own floor\n\n");
  std::printf("| Module | Workload | n | FDim | Set | Module ms | Floor ms (same set) | Module / Floor |\n");
  std::printf("|---|---|---:|---:|---|---:|---:|---:|\n");
  for (Kind kind : {Kind::ManyFronts, Kind::OneFront}) {
    for (std::size_t fdim : {2, 3, 10}) {
      for (std::size_t n : {2000, 20000}) {
        if (n > opt.maxN) continue;
        const Plan plan = PlanFor(n, opt.smoke);
        const testio::Population pop = benchwork::Make(kind, fdim, n);
        const Inputs inputs(pop, benchwork::Survivors(kind, n));
        // Nothing is filtered out, because W1 and W2 have no infeasible solutions.
        const benchfloor::Objectives objectives =
            benchfloor::Transpose(pop.F, fdim, n, std::vector<bool>(n, true));
        uint64_t digest[2] = {0, 0};  // each module's outputs, the same under every set
        for (velkor::InstructionSet isa : sets) {
          // Set in the parent before the measurements fork, so that each child inherits it. The
          // floor does not depend on it: it gets its set as an argument.
          setenv("VELKOR_SIMD", velkor::InstructionSetName(isa), 1);
          const Measured floor = TimeFloor(objectives, FloorFor(isa), plan.warmups, plan.runs);
          for (const bool isVelkor : {true, false}) {
            const Measured m =
                TimeCall(isVelkor ? velkor : quastel, inputs.In(isVelkor), plan.warmups, plan.runs, 900);
            uint64_t& seen = digest[isVelkor ? 0 : 1];
            // Zero means that no digest is stored yet, so the first successful set becomes the
            // reference for the later ones. A failed measurement has nothing to compare and is not
            // marked as different.
            const bool same = !m.ok || seen == 0 || seen == m.digest;
            if (m.ok && seen == 0) seen = m.digest;
            std::printf("| %s | %s | %zu | %zu | %s | %s | %s | %s |\n", isVelkor ? "Velkor" : "Quastel",
                        benchwork::Name(kind), n, fdim, velkor::InstructionSetName(isa),
                        m.ok ? (Ms(m.median) + (same ? "" : " (**outputs differ**)")).c_str() : m.note.c_str(),
                        floor.ok ? Ms(floor.median).c_str() : floor.note.c_str(),
                        m.ok && floor.ok ? Ratio(m.median, floor.median).c_str() : "–");
            std::fflush(stdout);
          }
        }
        // Removes the forced set, so that it does not reach measurements of the next population.
        unsetenv("VELKOR_SIMD");
      }
    }
  }
  std::printf("\n");
}

}  // namespace

// Loads both modules, then either runs one special table and returns, or measures all workloads
// first and prints the sorted report afterwards. Exit status 2 stands for a bad command line, 1
// for the failures counted below.
int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, opt)) {
    Usage();
    return 2;
  }

  std::vector<Row> rows;
  std::vector<PopulationInfo> populations;
  std::map<std::string, Last> moduleSeen, modelSeen;

  int failures = 0;  // mismatches with the model, and incomplete smoke measurements
  // Loaded once, before the first fork: the children inherit the mapped modules, and loading is
  // not part of a timed call.
  testhost::Module velkor(opt.velkor);
  testhost::Module quastel(opt.quastel);
  if (opt.shapesOnly) {
    RunShapes(velkor, quastel);
    return 0;
  }
  if (opt.setsOnly) {
    RunSets(velkor, quastel, opt);
    return 0;
  }
  const auto started = std::chrono::steady_clock::now();

  for (Kind kind : {Kind::ManyFronts, Kind::OneFront, Kind::Constrained, Kind::Within, Kind::Steps}) {
    // The tolerance shapes, which stress the ranking's cycles, with two objectives.
    const bool tolerance = kind == Kind::Within || kind == Kind::Steps;
    if (opt.toleranceOnly && !tolerance) continue;
    for (std::size_t fdim : {2, 3, 10}) {
      if (tolerance && fdim != 2) continue;
      // The sizes must ascend, since EstimateFrom uses only a smaller n. Out of order, long calls
      // would be attempted without an estimate.
      std::vector<std::size_t> sizes = {200, 2000, 20000};
      if ((fdim == 3 && kind != Kind::Constrained) || tolerance) sizes.push_back(100000);
      for (std::size_t n : sizes) {
        if (n > opt.maxN || (opt.smoke && n > 200)) continue;
        const Plan plan = PlanFor(n, opt.smoke);
        const testio::Population pop = benchwork::Make(kind, fdim, n);
        const double N = benchwork::Survivors(kind, n);
        const Inputs inputs(pop, N);

        // Floor over the solutions that the ranking sees: the feasible ones by
        // Velkor's rule (all of them outside W3).
        std::vector<bool> ranked(n);
        for (std::size_t i = 0; i < n; ++i) ranked[i] = pop.V[i] < 1e-5;
        const benchfloor::Objectives objectives = benchfloor::Transpose(pop.F, fdim, n, ranked);
        // Measured once per population; the Velkor and Quastel rows both get a copy, so their
        // ratios rest on the same floor time.
        const Measured floor = TimeFloor(objectives, benchfloor::FloorSet::Baseline, plan.warmups, plan.runs);
        populations.push_back({kind, n, fdim, objectives.n, floor.ok ? floor.digest : 0});

        std::vector<std::string> modules = {"Velkor"};
        if (kind != Kind::Constrained && !tolerance) modules.push_back("Quastel");
        for (const std::string& name : modules) {
          const bool isVelkor = name == "Velkor";
          Row row{name, kind, n, fdim, N, {}, {}, floor, "–"};
          const std::string key = Key(name, kind, fdim);

          // The module, through the host.
          const Estimate me = EstimateFrom(moduleSeen, key, n);
          // If n = 20000 took 13 s, the estimate for 100000 is 25 times that, 325 s, and the call
          // is skipped; with 12 s it is exactly 300 s and still runs.
          if (me.known && me.seconds > kModuleSecondsLimit) {
            row.mod.note = "skipped (est. " + Fmt("%.0f", me.seconds) + " s)";
          } else {
            row.mod = TimeCall(isVelkor ? velkor : quastel, inputs.In(isVelkor), plan.warmups, plan.runs, 900);
            // Failed calls are not recorded, so a later estimate starts from the last size that
            // did complete.
            if (row.mod.ok) moduleSeen[key] = {n, row.mod.median, row.mod.peakBytes};
          }

          // The plain model, compiled into this executable.
          if (!opt.models) {
            row.model.note = "not built";
          } else {
            const Estimate e = EstimateFrom(modelSeen, key, n);
            // Memory is tested before time, so it is the reason given when both limits are
            // exceeded. With 0.8 GB at n = 20000, n = 100000 would need about 20 GB and is
            // skipped.
            if (e.known && e.bytes > kModelBytesLimit) {
              row.model.note = "skipped (needs ~" + Fmt("%.0f", e.bytes / 1e9) + " GB)";
            } else if (e.known && e.seconds > kModelSecondsLimit) {
              row.model.note = "skipped (est. " + Fmt("%.0f", e.seconds) + " s)";
            } else {
              testio::Outcome out;
              Job job;
              if (isVelkor)
                job.run = [&]() { out = ModelVelkor(pop, N); };
              else
                job.run = [&]() { out = ModelQuastel(pop); };
              job.digest = [&]() { return Digest(out); };
              job.clear = [&]() { out = testio::Outcome{}; };
              job.warmups = plan.warmups;
              job.runs = plan.runs;
              // Trims the plan to the budget. An estimate of 25 s gives 60 / 25 = 2.4, cut to 2
              // runs instead of 3; 90 s gives 0, which max raises to 1. Warm-ups are dropped as
              // well, since they would cost as much as timed runs.
              if (e.known && e.seconds > 1) {
                job.warmups = 0;
                job.runs = std::max(1, std::min(plan.runs, static_cast<int>(kModelBudgetSeconds / e.seconds)));
              }
              job.timeoutSeconds = 600;
              row.model = Isolated(job);
              if (row.model.ok) modelSeen[key] = {n, row.model.median, row.model.peakBytes};
            }
          }
          // Compares digests only if both sides were measured; a skipped model leaves the dash and
          // is no mismatch.
          if (row.mod.ok && row.model.ok) row.same = row.mod.digest == row.model.digest ? "yes" : "**NO**";
          if (row.same == "**NO**") ++failures;
          // In a full run an incomplete measurement only leaves a note in its row; in a smoke run
          // it fails the program. This cannot count a row twice, since a mismatch needs both
          // measurements. With --no-model the absent model is not held against the run.
          if (opt.smoke && (!row.mod.ok || (opt.models && !row.model.ok))) ++failures;

          // Progress goes to stderr, which keeps the Markdown on stdout free of it.
          std::fprintf(stderr, "[bench] %-7s %-14s FDim %2zu n %6zu: module %s, model %s, floor %s\n",
                       name.c_str(), benchwork::Name(kind), fdim, n,
                       row.mod.ok ? (Ms(row.mod.median) + " ms").c_str() : row.mod.note.c_str(),
                       row.model.ok ? (Ms(row.model.median) + " ms").c_str() : row.model.note.c_str(),
                       floor.ok ? (Ms(floor.median) + " ms").c_str() : floor.note.c_str());
          rows.push_back(row);
        }
      }
    }
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // ------------------------------------------------------------ table
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Enough for a consistent order because only two names occur: of two different modules Velkor
    // comes first.
    if (a.module != b.module) return a.module == "Velkor";
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.fdim != b.fdim) return a.fdim < b.fdim;
    return a.n < b.n;
  });

  std::printf("### Velkor and Quastel: speed and memory\n\n");
  // The modules read the thread count at each call; say which one this run had.
  const char* threads = std::getenv("VELKOR_NUM_THREADS");
  const std::string threadNote = threads == nullptr || *threads == '\0' ? std::string("default thread count")
                                 : std::strcmp(threads, "1") == 0      ? std::string("one thread")
                                                                       : "VELKOR_NUM_THREADS=" + std::string(threads);
  std::printf("%s; %s; `%s`; %s. %s\n\n", CpuName().c_str(), "g++ " __VERSION__, BENCH_CXX_FLAGS, threadNote.c_str(),
              opt.smoke ? "Smoke run: n = 200, one run each; the numbers mean nothing."
                        : "Median of 15 runs at n = 200, 7 at 2000, 3 at 20000, 1 at 100000 "
                          "(the model fewer where one call takes long).");
  std::printf(
      "| Module | Workload | n | FDim | Module ms | Model ms | Model / Module | Module MB | Model MB | "
      "Floor ms | Module / Floor | Same output |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %s | %zu | %zu | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.module.c_str(),
                benchwork::Name(r.kind), r.n, r.fdim, r.mod.ok ? Ms(r.mod.median).c_str() : r.mod.note.c_str(),
                r.model.ok ? Ms(r.model.median).c_str() : r.model.note.c_str(),
                r.mod.ok && r.model.ok ? Ratio(r.model.median, r.mod.median).c_str() : "–",
                r.mod.ok ? Mb(r.mod.peakBytes).c_str() : "–", r.model.ok ? Mb(r.model.peakBytes).c_str() : "–",
                r.floor.ok ? Ms(r.floor.median).c_str() : r.floor.note.c_str(),
                r.mod.ok && r.floor.ok ? Ratio(r.mod.median, r.floor.median).c_str() : "–", r.same.c_str());
  }
  std::printf(
      "\nWorkloads (fixed seeds, XDim = 2): W1 F uniform in [0,1]^FDim, all V = 0, N = n/2. W2 all points on "
      "the simplex (objectives sum to 1), all V = 0, N = n/2. W3 as W1 with exactly half the solutions "
      "infeasible (V in [0.01, 1.01)) and the other half tied at V = 0; N = n/4, so that the feasible half is "
      "ranked and cut. W4 as W1 with two objectives scaled by 1e-6, so that every pair lies within the "
      "tolerance and nearly every front is taken by the fewest unranked dominators; W5 two objectives on a "
      "grid of 100 steps of 1e-5 each; N = n/2 for both. Quastel runs on W1 and W2.\n\n"
      "Module: one call of the loaded module file through the test host. Model: the plain model of the "
      "tests, compiled into the benchmark with the same flags; skipped where its estimate from the next "
      "smaller n (n-squared growth) exceeds %.0f s or %.0f GB. MB: peak heap growth during one call "
      "(10^6 bytes), outputs included. Floor: one bare all-pairs epsilon-dominance count (tolerance 1e-5) "
      "over an objective-major copy of the solutions that are ranked (all of them, the feasible half in W3). "
      "Same output: the module's outputs equal the model's bit for bit.\n\n",
      kModelSecondsLimit, kModelBytesLimit / 1e9);

  // ------------------------------------------------------------ growth
  std::printf("#### Time per pair, n = 2000 against n = 20000\n\n");
  std::printf("ns per pair = time / (n² / 2), n the population size.\n\n");
  std::printf(
      "| Module | Workload | FDim | Module ns/pair, 2000 | Module ns/pair, 20000 | Growth | Floor ns/pair, 2000 "
      "| Floor ns/pair, 20000 | Growth |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  bool any = false;
  for (const Row& a : rows) {
    if (a.n != 2000) continue;
    for (const Row& b : rows) {
      if (b.n != 20000 || b.module != a.module || b.kind != a.kind || b.fdim != a.fdim) continue;
      any = true;
      // A growth figure needs both sizes. It divides the larger time by 100, the ratio of the pair
      // counts (20000 / 2000)², so 1.00 means exactly n-squared growth: 10 ms and then 1500 ms
      // give 15 / 10 = 1.50.
      const bool m = a.mod.ok && b.mod.ok, f = a.floor.ok && b.floor.ok;
      std::printf("| %s | %s | %zu | %s | %s | %s | %s | %s | %s |\n", a.module.c_str(), benchwork::Name(a.kind),
                  a.fdim, a.mod.ok ? Ns(a.mod.median, 2000).c_str() : "–",
                  b.mod.ok ? Ns(b.mod.median, 20000).c_str() : "–",
                  m ? Ratio(b.mod.median / 100, a.mod.median).c_str() : "–",
                  a.floor.ok ? Ns(a.floor.median, 2000).c_str() : "–",
                  b.floor.ok ? Ns(b.floor.median, 20000).c_str() : "–",
                  f ? Ratio(b.floor.median / 100, a.floor.median).c_str() : "–");
    }
  }
  // Happens when the sizes 2000 and 20000 were not both run, as in a smoke run or with a small
  // --max-n.
  if (!any) std::printf("| (no pair of sizes in this run) | | | | | | | | |\n");

  // ------------------------------------------------------------ populations
  std::printf("\n#### Populations\n\n");
  std::printf("| Workload | FDim | n | Ranked | Pairs in a dominance relation |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const PopulationInfo& p : populations) {
    // Number of unordered pairs, r(r - 1) / 2: four ranked solutions give 6. The comparison
    // subtracts 1 only from a positive count, as 0 - 1 would wrap around in the unsigned type.
    // With no pairs the percentage is printed as 0 instead of dividing by zero.
    const double all = 0.5 * static_cast<double>(p.ranked) * static_cast<double>(p.ranked - (p.ranked > 0));
    std::printf("| %s | %zu | %zu | %zu | %llu (%s%%) |\n", benchwork::Name(p.kind), p.fdim, p.n, p.ranked,
                static_cast<unsigned long long>(p.pairs),
                all > 0 ? Fmt("%.3g", 100.0 * static_cast<double>(p.pairs) / all).c_str() : "0");
  }
  if (!opt.smoke && !opt.toleranceOnly) RunShapes(velkor, quastel);
  std::printf("\nTotal time of this run: %.0f s.\n", total);
  if (failures > 0) {
    std::fprintf(stderr, "[bench] FAILED: %d measurement(s) differ from the model or did not complete\n", failures);
    return 1;
  }
  return 0;
}

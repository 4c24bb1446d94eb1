// SPDX-License-Identifier: BSD-3-Clause
// The shared core and the selection's exchange-order shortcut, tested directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <limits>

#include "call.h"
#include "cpu_features.h"
#include "dominance_rows.h"
#include "dominance_table.h"
#include "dominate.h"
#include "inverse_distances.h"
#include "exchange_order.h"
#include "generators.h"
#include "portable.h"
#include "selection.h"

#if defined(_WIN32)
// Windows' own report of a processor feature, declared here rather than through
// <windows.h>, whose macros would reach the rest of this file.
extern "C" __declspec(dllimport) int __stdcall IsProcessorFeaturePresent(unsigned long feature);
#endif

using namespace velkor;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Dominate, Table) {
  const std::vector<testcases::DominancePair>& pairs = testcases::DominancePairs();
  for (std::size_t k = 0; k < pairs.size(); ++k)
    EXPECT_EQ(DominateRows(pairs[k].a.data(), pairs[k].b.data(), static_cast<int32_t>(pairs[k].a.size())),
              pairs[k].code)
        << "pair " << k << " of the dominance table";
}

namespace {
// The exchange sort itself, run literally.
template <typename Key, typename Less>
std::vector<int32_t> LiteralExchangeSort(const std::vector<Key>& keys, Less less) {
  std::vector<Key> k = keys;
  std::vector<int32_t> who(keys.size());
  for (std::size_t i = 0; i < who.size(); ++i) who[i] = static_cast<int32_t>(i);
  for (std::size_t i = 0; i + 1 < k.size(); ++i)
    for (std::size_t j = i + 1; j < k.size(); ++j)
      if (less(k[j], k[i])) {
        std::swap(k[i], k[j]);
        std::swap(who[i], who[j]);
      }
  return who;
}
}  // namespace

TEST(ExchangeSortOrder, MatchesTheLiteralSortOnTies) {
  testgen::Stream rng(12345);
  const auto less = [](int a, int b) { return a < b; };
  for (int trial = 0; trial < 20000; ++trial) {
    const int n = static_cast<int>(rng.Next() % 40);
    const int distinct = 1 + static_cast<int>(rng.Next() % 6);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng.Next() % static_cast<unsigned>(distinct));
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "trial " << trial;
  }
  // Larger groups, where the queue replay wraps many times.
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 500 + static_cast<int>(rng.Next() % 1500);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng.Next() % 3);
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "large trial " << trial;
  }
}

TEST(ExchangeSortOrder, WorkedOrder) {
  // V = (3, 1, 1, 0): the two equal values end reversed.
  const std::vector<int> keys = {3, 1, 1, 0};
  EXPECT_EQ(ExchangeSortOrder(keys, [](int a, int b) { return a < b; }),
            (std::vector<int32_t>{3, 2, 1, 0}));
}

namespace {
// Values that make ties, tolerance cases, NaN and infinities likely.
double Draw(testgen::Stream& g) {
  switch (g.Below(10)) {
    case 0: return kNaN;
    case 1: return g.Below(2) ? kInf : -kInf;
    case 2: return -0.0;
    case 3: return static_cast<double>(g.Below(5)) * 1e-6;
    default: return static_cast<double>(g.Below(4)) * 0.5 + static_cast<double>(g.Below(3)) * 1e-6;
  }
}
}  // namespace

namespace {
// Every instruction set; a value added to InstructionSet belongs here too (the
// switch of InstructionSetName, checked by the compiler, is the reminder).
const InstructionSet kAllSets[] = {InstructionSet::Baseline, InstructionSet::Avx, InstructionSet::Avx512,
                                   InstructionSet::Neon};

const char* Name(InstructionSet isa) { return InstructionSetName(isa); }

// The instruction sets this processor can run; the first call says which of the
// others it lacks, so that a run on a narrower processor shows what it left out.
std::vector<InstructionSet> RunnableSets() {
  std::vector<InstructionSet> sets;
  std::string absent;
  for (InstructionSet isa : kAllSets) {
    if (InstructionSetRuns(isa)) sets.push_back(isa);
    else absent += std::string(" ") + Name(isa);
  }
  static bool told = false;
  if (!told && !absent.empty()) std::printf("paths this processor lacks, not tested:%s\n", absent.c_str());
  told = true;
  return sets;
}

// Rows of dim objectives; refs point at them. Most rows lie next to one of three
// centres (testgen::NearCentres), differing from it in a few objectives by a
// tolerance-sized or larger step, so that dominance both ways and tolerance cases
// are common at every objective count; one row in eight is drawn with Draw (NaN,
// infinities, -0).
struct Rows {
  std::vector<std::vector<double>> values;
  std::vector<const double*> refs;
  Rows(testgen::Stream& g, std::size_t n, int32_t dim) : values(n) {
    const std::size_t d = static_cast<std::size_t>(dim);
    testgen::Centres centres;
    centres.count = 3;
    centres.top = 3;
    centres.steps = {-0.5, -2e-5, -1e-5, -4e-6, 4e-6, 1e-5, 2e-5, 0.5};
    centres.moved = 0.25;
    const std::vector<double> F = testgen::NearCentres(g, n, d, centres);
    for (std::size_t k = 0; k < n; ++k) {
      values[k].assign(F.begin() + static_cast<std::ptrdiff_t>(k * d), F.begin() + static_cast<std::ptrdiff_t>((k + 1) * d));
      if (g.Below(8) == 0)
        for (double& v : values[k]) v = Draw(g);
    }
    for (const auto& r : values) refs.push_back(r.data());
  }
};

// Every objective count the block kernel fixes at compile time (1-10, 12, 15) and
// counts it handles generically around and beyond them.
const int32_t kDims[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 24};

// What the block kernel must give for member i against word w of rows[0 .. n-1],
// by the scalar test of core/dominate.h: bit b of wins for code 1, of losses for -1.
struct Word {
  uint64_t wins = 0, losses = 0;
};
Word PlainWord(const Rows& rows, std::size_t n, int32_t dim, std::size_t i, std::size_t w) {
  Word want;
  for (std::size_t b = 0; b < 64 && w * 64 + b < n; ++b) {
    const int32_t code = DominateRows(rows.refs[i], rows.refs[w * 64 + b], dim);
    want.wins |= static_cast<uint64_t>(code == 1) << b;
    want.losses |= static_cast<uint64_t>(code == -1) << b;
  }
  return want;
}

// The inverse distance of two rows by the plain rule: squared differences added in
// objective order from 0.0; of the square root d, 1e10 below 1e-10, else 1 / d.
double PlainInverseDistance(const double* a, const double* b, int32_t dim) {
  double s = 0.0;
  for (int32_t t = 0; t < dim; ++t) {
    const double diff = a[t] - b[t];
    s = s + diff * diff;
  }
  const double d = std::sqrt(s);
  return d < 1e-10 ? 1e10 : 1.0 / d;
}

// The rows objective-major at the given stride (at least rows.values.size()),
// padded with NaN, as the density stage lays them out.
std::vector<double> ObjectiveMajor(const Rows& rows, int32_t dim, std::size_t stride) {
  std::vector<double> table(static_cast<std::size_t>(dim) * stride, kNaN);
  for (std::size_t k = 0; k < rows.values.size(); ++k)
    for (int32_t t = 0; t < dim; ++t) table[static_cast<std::size_t>(t) * stride + k] = rows.values[k][t];
  return table;
}

// The same double, or both NaN (whose payloads may differ between paths).
::testing::AssertionResult SameValue(double want, double got) {
  if (std::isnan(want) && std::isnan(got)) return ::testing::AssertionSuccess();
  uint64_t a, b;
  std::memcpy(&a, &want, 8);
  std::memcpy(&b, &got, 8);
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want " << want << ", got " << got;
}
}  // namespace

// Each instruction set's block kernel against the scalar rule, bit for bit: every
// objective count, sizes that leave a partly filled last word, all words at once
// and ranges starting past word 0, with and without a mask of active words (the
// masked words must read 0 and the others be untouched by the mask).
TEST(DominanceKernel, MatchesTheScalarRuleForEveryPath) {
  testgen::Stream rng(99);
  for (InstructionSet isa : RunnableSets()) {
    for (int32_t dim : kDims) {
      long seenWins = 0, seenLosses = 0;
      for (std::size_t n : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{130}, std::size_t{257}}) {
        SCOPED_TRACE(std::string(Name(isa)) + " dim " + std::to_string(dim) + " n " + std::to_string(n));
        const Rows rows(rng, n, dim);
        const ObjectiveTable table(rows.refs.data(), n, dim, isa);
        const std::size_t words = table.words;
        ASSERT_EQ(words, (n + 63) / 64);
        // Masks: none, every other word, a random one, all words but the first.
        std::vector<std::vector<uint64_t>> masks(3, std::vector<uint64_t>(words, 0));
        for (std::size_t w = 0; w < words; ++w) {
          masks[0][w] = w % 2 == 0 ? ~uint64_t{0} : 0;
          masks[1][w] = (rng.Next() & 1) ? (uint64_t{1} << (rng.Next() % 64)) : 0;
          masks[2][w] = w == 0 ? 0 : 1;
        }
        for (std::size_t i = 0; i < n; i += 1 + n / 17) {
          for (std::size_t w0 : {std::size_t{0}, i >> 6, words - 1}) {
            for (int m = -1; m < 3; ++m) {
              const uint64_t* active = m < 0 ? nullptr : masks[static_cast<std::size_t>(m)].data();
              const uint64_t sentinel = 0xa5a5a5a5a5a5a5a5ULL;
              std::vector<uint64_t> wins(words, sentinel), losses(words, sentinel);
              DominateRowAgainstUsing(isa, table, i, w0, words, active, wins.data(), losses.data());
              for (std::size_t w = 0; w < words; ++w) {
                if (w < w0) {
                  ASSERT_EQ(wins[w], sentinel) << "word before w0 written";
                  ASSERT_EQ(losses[w], sentinel) << "word before w0 written";
                  continue;
                }
                const Word want = active == nullptr || active[w] != 0 ? PlainWord(rows, n, dim, i, w) : Word{};
                ASSERT_EQ(wins[w], want.wins) << "member " << i << " word " << w << " w0 " << w0 << " mask " << m;
                ASSERT_EQ(losses[w], want.losses) << "member " << i << " word " << w << " w0 " << w0 << " mask " << m;
                seenWins += CountBits(want.wins);
                seenLosses += CountBits(want.losses);
              }
            }
          }
        }
      }
      // The populations exercise both outcomes at this objective count.
      EXPECT_GT(seenWins, 100) << Name(isa) << " dim " << dim;
      EXPECT_GT(seenLosses, 100) << Name(isa) << " dim " << dim;
    }
  }
}

#if defined(__linux__) && (defined(__x86_64__) || defined(_M_X64))
// Whether the first flags line of /proc/cpuinfo lists `flag`; false with a note
// when the file lists no flags.
bool CpuinfoLists(const std::string& flag, bool& found) {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  bool listed = false;
  found = false;
  while (!found && std::getline(info, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    found = true;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) listed = listed || w == flag;
  }
  return listed;
}
#endif

// The processor checks agree with the operating system's own report: on Linux
// the kernel lists the flags avx and avx512f in /proc/cpuinfo only where the
// processor has them and the kernel saves their registers; Windows answers
// IsProcessorFeaturePresent for AVX (feature 39) and AVX512F (feature 41, held
// to where it says yes). A check that always said no would pass every bit-for-bit
// test, running the baseline kernels only. On arm64 NEON always runs.
TEST(InstructionSetChoice, WideVectorsWhereTheSystemReportsThem) {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  const unsigned long kAvxFeature = 39;     // PF_AVX_INSTRUCTIONS_AVAILABLE
  const unsigned long kAvx512Feature = 41;  // PF_AVX512F_INSTRUCTIONS_AVAILABLE
  EXPECT_EQ(CpuHasAvx(), IsProcessorFeaturePresent(kAvxFeature) != 0);
  // Windows 10 and later answer for AVX512F; Wine (8.0) always says no, so only a
  // yes is held to.
  if (IsProcessorFeaturePresent(kAvx512Feature) != 0) EXPECT_TRUE(CpuHasAvx512());
  if (!CpuHasAvx512()) std::printf("this processor has no AVX512F: its path is not run here\n");
#elif defined(__linux__) && (defined(__x86_64__) || defined(_M_X64))
  bool found = false;
  const bool avx = CpuinfoLists("avx", found);
  if (!found) GTEST_SKIP() << "/proc/cpuinfo lists no flags";
  EXPECT_EQ(CpuHasAvx(), avx);
  const bool avx512 = CpuinfoLists("avx512f", found);
  EXPECT_EQ(CpuHasAvx512(), avx512);
  if (!avx512) std::printf("this processor has no AVX512F: its path is not run here\n");
#elif defined(__aarch64__) || defined(_M_ARM64)
  EXPECT_TRUE(InstructionSetRuns(InstructionSet::Neon));
  EXPECT_FALSE(CpuHasAvx());
  EXPECT_FALSE(CpuHasAvx512());
#else
  GTEST_SKIP() << "the system's report is read on Linux and Windows x86-64 only";
#endif
}

// A call's instruction set follows the VELKOR_SIMD text of its settings, a table
// keeps the one it is built with, and the plain entry point gives what the chosen
// path gives. Every name picks its set where the processor runs it and the best
// set elsewhere, as unknown names do.
TEST(DominanceKernel, TableFollowsTheSwitch) {
  testgen::Stream rng(5);
  const Rows rows(rng, 100, 3);
  const InstructionSet best = BestInstructionSet();
#if defined(__aarch64__) || defined(_M_ARM64)
  EXPECT_EQ(best, InstructionSet::Neon);
#else
  EXPECT_EQ(best, CpuHasAvx512() ? InstructionSet::Avx512
                  : CpuHasAvx()  ? InstructionSet::Avx
                                 : InstructionSet::Baseline);
#endif
  const auto runs = [&](InstructionSet isa) { return InstructionSetRuns(isa) ? isa : best; };
  const struct {
    const char* value;
    InstructionSet want;
  } cases[] = {{nullptr, best},
               {"auto", best},
               {"baseline", InstructionSet::Baseline},
               {"avx", runs(InstructionSet::Avx)},
               {"avx512", runs(InstructionSet::Avx512)},
               {"neon", runs(InstructionSet::Neon)},
               {"AVX", best},
               {"sse9", best},
               {"", best}};
  for (const auto& c : cases) {
    const velkor::Call call(velkor::SettingsFromTexts(nullptr, c.value, nullptr), velkor::InterruptPoll{});
    EXPECT_EQ(call.isa(), c.want) << (c.value ? c.value : "(unset)");
    const ObjectiveTable table(rows.refs.data(), 100, 3, call.isa());
    EXPECT_EQ(table.isa, c.want) << (c.value ? c.value : "(unset)");
    std::vector<uint64_t> a(2), b(2), x(2), y(2);
    DominateRowAgainst(table, 7, 0, 2, nullptr, a.data(), b.data());
    DominateRowAgainstUsing(c.want, table, 7, 0, 2, nullptr, x.data(), y.data());
    EXPECT_EQ(a, x);
    EXPECT_EQ(b, y);
    for (std::size_t w = 0; w < 2; ++w) {
      const Word want = PlainWord(rows, 100, 3, 7, w);
      EXPECT_EQ(a[w], want.wins) << "word " << w;
      EXPECT_EQ(b[w], want.losses) << "word " << w;
    }
  }
}

// Each instruction set's inverse distances against the scalar rule, bit for bit,
// for every objective count and counts that leave a tail shorter than a vector,
// from offsets into the table.
TEST(InverseDistanceKernel, MatchesTheScalarRuleForEveryPath) {
  testgen::Stream rng(7);
  for (InstructionSet isa : RunnableSets()) {
    for (int32_t dim : kDims) {
      const std::size_t n = 37;
      const Rows rows(rng, n, dim);
      const std::size_t stride = n + 3;
      const std::vector<double> objectiveMajor = ObjectiveMajor(rows, dim, stride);
      for (std::size_t i = 0; i < n; i += 3) {
        for (std::size_t from : {std::size_t{0}, std::size_t{1}, i}) {
          const std::size_t count = n - from;
          std::vector<double> inverse(count + 1, 42.0);
          InverseDistancesToUsing(isa, rows.refs[i], objectiveMajor.data() + from, stride, dim, count, inverse.data());
          ASSERT_EQ(inverse[count], 42.0) << "wrote past count";
          for (std::size_t k = 0; k < count; ++k)
            ASSERT_TRUE(SameValue(PlainInverseDistance(rows.refs[i], rows.refs[from + k], dim), inverse[k]))
                << Name(isa) << " dim " << dim << " row " << i << " from " << from << " k " << k;
        }
      }
    }
  }
}

// The update of one removal, computed and from stored terms: each density less the
// scalar rule's inverse distance, bit for bit, and the first slot of the largest non-NaN density, with densities
// that tie, that are NaN and that are -inf (removed), for every tail length.
TEST(InverseDistanceKernel, SubtractionAndDensestSlotMatchTheScalarRule) {
  testgen::Stream rng(11);
  for (InstructionSet isa : RunnableSets()) {
    for (int32_t dim : {1, 2, 3, 5, 20}) {
      const std::size_t n = 23;
      const Rows rows(rng, n, dim);
      const std::size_t stride = n + 1;
      const std::vector<double> objectiveMajor = ObjectiveMajor(rows, dim, stride);
      for (std::size_t count = 0; count <= n; ++count) {
        for (int pattern = 0; pattern < 5; ++pattern) {
          std::vector<double> den(count + 1, 42.0);
          // Large values that the subtraction hardly changes, so that ties survive;
          // in pattern 4 values of the inverse distances' own size, so that every
          // bit of the subtracted value shows.
          for (std::size_t k = 0; k < count; ++k) den[k] = 1e30 * static_cast<double>(1 + (rng.Next() % 3));
          for (std::size_t k = 0; k < count; ++k) {
            if (pattern == 1 && rng.Next() % 4 == 0) den[k] = kNaN;
            if (pattern == 2 && rng.Next() % 3 == 0) den[k] = -kInf;
            if (pattern == 3) den[k] = k % 2 ? -kInf : kNaN;
            if (pattern == 4) den[k] = static_cast<double>(rng.Next() % 3);
          }
          // The plain update: each density less the plain inverse distance, and a scan
          // in which a later slot wins only when strictly greater.
          const double* row = rows.refs[count % n];
          std::vector<double> want(den);
          DensestSlot best{-kInf, count};
          for (std::size_t k = 0; k < count; ++k) {
            want[k] = want[k] - PlainInverseDistance(row, rows.refs[k], dim);
            if (want[k] > best.density) best = DensestSlot{want[k], k};
          }
          // The same update computed, and from the plain inverse distances stored.
          std::vector<double> stored = den, terms(count);
          for (std::size_t k = 0; k < count; ++k) terms[k] = PlainInverseDistance(row, rows.refs[k], dim);
          const DensestSlot got =
              SubtractInverseDistancesUsing(isa, row, objectiveMajor.data(), stride, dim, count, den.data());
          const DensestSlot gotStored = SubtractStoredUsing(isa, terms.data(), count, stored.data());
          ASSERT_EQ(den[count], 42.0) << "wrote past count";
          ASSERT_EQ(stored[count], 42.0) << "wrote past count";
          for (std::size_t k = 0; k < count; ++k) {
            ASSERT_TRUE(SameValue(want[k], den[k])) << Name(isa) << " dim " << dim << " count " << count << " k " << k;
            ASSERT_TRUE(SameValue(want[k], stored[k])) << Name(isa) << " stored, dim " << dim << " count " << count;
          }
          ASSERT_EQ(got.slot, best.slot) << Name(isa) << " dim " << dim << " count " << count << " pattern " << pattern;
          ASSERT_EQ(gotStored.slot, best.slot) << Name(isa) << " stored, dim " << dim << " count " << count;
          if (best.slot < count) {
            ASSERT_EQ(got.density, best.density);
            ASSERT_EQ(gotStored.density, best.density);
          }
        }
      }
    }
  }
}

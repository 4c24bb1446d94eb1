// The shared core and the selection's exchange-order shortcut, tested directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "cpu_features.h"
#include "dominance_rows.h"
#include "dominate.h"
#include "inverse_distances.h"
#include "exchange_order.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Dominate, Table) {
  struct Case {
    std::vector<double> a, b;
    int32_t result;
  };
  // The last entry is 1 when the first row dominates, -1 when the second does and 0 otherwise;
  // smaller values are better. A dominating row may be worse by about 1e-5 in an objective:
  // 0.000009 against 0 passes, 0.000011 does not. When both rows qualify the first wins, so (0,
  // 1e-6) and (1e-6, 0) give 1 in either order. A NaN in either row gives 0.
  const std::vector<Case> cases = {
      {{1, 2}, {2, 3}, 1},
      {{1, 2}, {1, 2}, 0},
      {{0, 0.000001}, {0.000001, 0}, 1},
      {{0.000001, 0}, {0, 0.000001}, 1},
      {{0.000005, 0.000005}, {0, 0}, -1},
      {{0, 0}, {0.000005, 0.000005}, 1},
      {{0, 0.000009}, {1, 0}, 1},
      {{1, 0}, {0, 0.000009}, -1},
      {{0, 0.000011}, {1, 0}, 0},
      {{0, 0.000015}, {1, 0}, 0},
      {{3}, {3.000005}, 1},
      {{3.000005}, {3}, -1},
      {{kNaN, 0}, {1, 1}, 0},
      {{0, 0}, {1, kNaN}, 0},
      {{kInf, 0}, {kInf, 1}, 1},
      {{0}, {-0.0}, 0},
      {{}, {}, 0},
  };
  // The objective count comes from the first row alone, so both rows of a case must have equal
  // length.
  for (const auto& c : cases)
    EXPECT_EQ(DominateRows(c.a.data(), c.b.data(), static_cast<int32_t>(c.a.size())), c.result)
        << "case with first row of " << c.a.size() << " objectives, a[0] = " << (c.a.empty() ? 0 : c.a[0]);
}

namespace {
// The exchange sort itself, run literally.
template <typename Key, typename Less>
std::vector<int32_t> LiteralExchangeSort(const std::vector<Key>& keys, Less less) {
  std::vector<Key> k = keys;
  std::vector<int32_t> who(keys.size());
  for (std::size_t i = 0; i < who.size(); ++i) who[i] = static_cast<int32_t>(i);
  // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size below
  // zero.
  for (std::size_t i = 0; i + 1 < k.size(); ++i)
    for (std::size_t j = i + 1; j < k.size(); ++j)
      if (less(k[j], k[i])) {
        std::swap(k[i], k[j]);
        // The indices move with their keys, so who[p] ends as the original position of the key
        // sorted into place p.
        std::swap(who[i], who[j]);
      }
  return who;
}
}  // namespace

TEST(ExchangeSortOrder, MatchesTheLiteralSortOnTies) {
  std::mt19937 rng(12345);
  const auto less = [](int a, int b) { return a < b; };
  for (int trial = 0; trial < 20000; ++trial) {
    const int n = static_cast<int>(rng() % 40);
    // At most six distinct values over up to 39 keys make ties common; n may also be 0 or 1.
    const int distinct = 1 + static_cast<int>(rng() % 6);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng() % static_cast<unsigned>(distinct));
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "trial " << trial;
  }
  // Larger groups, where the queue replay wraps many times.
  for (int trial = 0; trial < 50; ++trial) {
    // With 500 to 1999 keys and three values, some group has at least 167 equal keys.
    const int n = 500 + static_cast<int>(rng() % 1500);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng() % 3);
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "large trial " << trial;
  }
}

TEST(ExchangeSortOrder, WorkedOrder) {
  // V = (3, 1, 1, 0): the two equal values end reversed.
  const std::vector<int> keys = {3, 1, 1, 0};
  // The literal sort goes 3110, 1310, 0311, 0131, 0113, and its indices end as 3, 2, 1, 0:
  // swapping the 0 forward throws the first 1 behind the second.
  EXPECT_EQ(ExchangeSortOrder(keys, [](int a, int b) { return a < b; }),
            (std::vector<int32_t>{3, 2, 1, 0}));
}

namespace {
// Values that make ties, tolerance cases, NaN and infinities likely.
double Draw(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: return kNaN;
    case 1: return (rng() & 1) ? kInf : -kInf;
    case 2: return -0.0;
    case 3: return static_cast<double>(rng() % 5) * 1e-6;
    default: return static_cast<double>(rng() % 4) * 0.5 + static_cast<double>(rng() % 3) * 1e-6;
  }
}
}  // namespace

// Both instruction-set paths of the block kernels give the scalar rules' bits.
TEST(Kernels, MatchTheScalarRules) {
  std::mt19937 rng(99);
  // Without AVX both entries are false, so the plain path runs twice and no unsupported
  // instruction is executed.
  const bool paths[] = {false, CpuHasAvx()};
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t dim = 1 + static_cast<int32_t>(rng() % 11);
    const std::size_t n = 1 + rng() % 200;
    std::vector<std::vector<double>> rows(n, std::vector<double>(static_cast<std::size_t>(dim)));
    for (auto& r : rows)
      for (auto& v : r) v = Draw(rng);
    std::vector<const double*> refs;
    for (const auto& r : rows) refs.push_back(r.data());
    const ObjectiveTable table(refs.data(), n, dim);
    std::vector<double> objectiveMajor(static_cast<std::size_t>(dim) * n);
    // The distance kernel reads all rows of one objective together, with stride n: for n = 5,
    // objective 1 of row 2 is at 1 * 5 + 2 = 7.
    for (std::size_t k = 0; k < n; ++k)
      for (int32_t t = 0; t < dim; ++t) objectiveMajor[static_cast<std::size_t>(t) * n + k] = rows[k][t];
    const std::size_t words = table.Words();
    for (bool avx : paths) {
      // These buffers are reused for each i without clearing, so results left over from the
      // previous row would show as mismatches.
      std::vector<uint64_t> first(words), second(words);
      std::vector<double> inverse(n);
      for (std::size_t i = 0; i < n; ++i) {
        DominateRowAgainstUsing(avx, table, i, 0, words, nullptr, first.data(), second.data());
        InverseDistancesToUsing(avx, refs[i], objectiveMajor.data(), n, dim, n, inverse.data());
        for (std::size_t k = 0; k < n; ++k) {
          const int32_t code = DominateRows(refs[i], refs[k], dim);
          // Row k has bit k % 64 of word k / 64: row 70 is bit 6 of word 1.
          ASSERT_EQ((first[k >> 6] >> (k & 63)) & 1, code == 1 ? 1u : 0u) << "avx " << avx;
          ASSERT_EQ((second[k >> 6] >> (k & 63)) & 1, code == -1 ? 1u : 0u) << "avx " << avx;
          double s = 0.0;
          for (int32_t t = 0; t < dim; ++t) {
            const double diff = rows[k][t] - rows[i][t];
            // The sum runs in objective order because rounding depends on it and the results are
            // compared bit for bit.
            s = s + diff * diff;
          }
          const double d = std::sqrt(s);
          // Distances under 1e-10, such as a finite row to itself, count as 1e10 instead of
          // dividing by zero. A NaN distance fails the comparison and stays NaN; an infinite one
          // gives 0.
          const double want = d < 1e-10 ? 1e10 : 1.0 / d;
          uint64_t a, b;
          std::memcpy(&a, &want, 8);
          std::memcpy(&b, &inverse[k], 8);
          // NaN bit patterns may differ, so two NaNs match; a NaN on one side only still fails.
          if (!(std::isnan(want) && std::isnan(inverse[k]))) {
            ASSERT_EQ(a, b) << "avx " << avx;
          }
        }
      }
    }
  }
}

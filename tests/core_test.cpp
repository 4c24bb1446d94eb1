// The shared core and the selection's exchange-order shortcut, tested directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dominate.h"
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
  std::mt19937 rng(12345);
  const auto less = [](int a, int b) { return a < b; };
  for (int trial = 0; trial < 20000; ++trial) {
    const int n = static_cast<int>(rng() % 40);
    const int distinct = 1 + static_cast<int>(rng() % 6);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng() % static_cast<unsigned>(distinct));
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "trial " << trial;
  }
  // Larger groups, where the queue replay wraps many times.
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 500 + static_cast<int>(rng() % 1500);
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<int>(rng() % 3);
    ASSERT_EQ(ExchangeSortOrder(keys, less), LiteralExchangeSort(keys, less)) << "large trial " << trial;
  }
}

TEST(ExchangeSortOrder, WorkedOrder) {
  // V = (3, 1, 1, 0): the two equal values end reversed.
  const std::vector<int> keys = {3, 1, 1, 0};
  EXPECT_EQ(ExchangeSortOrder(keys, [](int a, int b) { return a < b; }),
            (std::vector<int32_t>{3, 2, 1, 0}));
}

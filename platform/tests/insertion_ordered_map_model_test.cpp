// The insertion-ordered map against a plain list that does the same edits: after every edit
// both hold the same entries in the same order and the index finds exactly those keys. Keys are
// drawn from small ranges so that probe runs grow long, wrap round the index and get cut by removals.
#include "platform/containers/insertion_ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using platform::InsertionOrderedMap;
using platform::IntegerKeyHash;

// A key whose hash sends every key to one of two homes: each lookup walks a long run.
struct Clumped {
  uint32_t v = 0;
  bool operator==(const Clumped&) const = default;
};
struct ClumpedHash {
  uint64_t operator()(Clumped k) const { return k.v % 2; }
};

template <typename Key>
struct Model {
  std::vector<std::pair<Key, int>> entries;

  auto find(const Key& k) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == k; });
  }
  void insert(const Key& k, int v) {
    if (auto it = find(k); it != entries.end()) {
      it->second = v;
    } else {
      entries.emplace_back(k, v);
    }
  }
  bool swap_remove(const Key& k) {
    auto it = find(k);
    if (it == entries.end()) return false;
    *it = entries.back();
    entries.pop_back();
    return true;
  }
  bool erase(const Key& k) {
    auto it = find(k);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
  }
};

template <typename Key, typename Hash, typename MakeKey>
void run_against_model(MakeKey&& make_key, uint32_t key_range, int edits) {
  InsertionOrderedMap<Key, int, Hash> map;
  Model<Key> model;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int step = 0; step < edits; ++step) {
    const Key k = make_key(next() % key_range);
    const uint32_t op = next() % 100;
    if (op < 50) {
      const int v = static_cast<int>(next() % 1000);
      map.insert(k, v);
      model.insert(k, v);
    } else if (op < 85) {
      ASSERT_EQ(map.swap_remove(k), model.swap_remove(k)) << "step " << step;
    } else if (op < 93) {
      ASSERT_EQ(map.erase(k), model.erase(k)) << "step " << step;
    } else if (op < 98) {
      const uint32_t m = 2 + next() % 3;
      auto keep = [&](const Key&, int v) { return static_cast<uint32_t>(v) % m != 0; };
      map.retain(keep);
      std::erase_if(model.entries, [&](const auto& e) { return !keep(e.first, e.second); });
    } else {
      map.clear();
      model.entries.clear();
    }

    ASSERT_EQ(map.size(), model.entries.size()) << "step " << step;
    ASSERT_TRUE(std::equal(map.begin(), map.end(), model.entries.begin(), model.entries.end())) << "step " << step;
    for (uint32_t probe = 0; probe < key_range; ++probe) {
      const Key pk = make_key(probe);
      auto it = model.find(pk);
      const int* found = map.find(pk);
      if (it == model.entries.end()) {
        ASSERT_EQ(found, nullptr) << "step " << step << ", key " << probe;
      } else {
        ASSERT_NE(found, nullptr) << "step " << step << ", key " << probe;
        ASSERT_EQ(*found, it->second) << "step " << step << ", key " << probe;
      }
    }
  }
}

TEST(InsertionOrderedMap, EditsKeepTheOrderAndTheLookupsOfAPlainList) {
  // Integer keys, pair keys (as the broad phase uses), and keys that all share two homes.
  run_against_model<uint32_t, IntegerKeyHash>([](uint32_t v) { return v; }, 64, 4000);
  run_against_model<std::pair<uint32_t, uint32_t>, IntegerKeyHash>(
      [](uint32_t v) { return std::pair<uint32_t, uint32_t>{v % 7, v / 7}; }, 80, 4000);
  run_against_model<Clumped, ClumpedHash>([](uint32_t v) { return Clumped{v}; }, 40, 3000);
}

TEST(InsertionOrderedMap, ACopyIsEqualAndIndependent) {
  InsertionOrderedMap<uint32_t, int, IntegerKeyHash> map;
  for (uint32_t k = 0; k < 100; ++k) map.insert(k * 3, static_cast<int>(k));
  InsertionOrderedMap<uint32_t, int, IntegerKeyHash> copy = map;
  EXPECT_TRUE(copy == map);
  copy.swap_remove(0);
  EXPECT_FALSE(copy == map);
  ASSERT_NE(map.find(0), nullptr);
  EXPECT_EQ(copy.find(0), nullptr);
  // The last entry took the removed one's place in the copy only.
  EXPECT_EQ(copy.begin()->first, 99u * 3);
  EXPECT_EQ(map.begin()->first, 0u);
}

}  // namespace

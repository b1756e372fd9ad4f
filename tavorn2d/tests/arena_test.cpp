/*
 * Pins down how the arena hands out, recycles and rejects slots. Free slots form a chain that
 * inserts take from the head and removals push onto, and a full arena doubles on the next insert.
 * The generation is one counter for the whole arena: a successful removal raises it and an insert
 * stamps its current value into the handle, which is how old handles are told from new ones. The
 * tests compare exact indices, generations and chain order, so a change to the reuse order fails
 * here even if lookups still work.
 */
#include "tavorn2d/data/arena.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Index;
using tavorn2d::data::Arena;

// Follows next_free from the head until a slot has no successor. std::get throws if the chain
// leads to an entry that is not free, so a corrupt chain fails the test.
std::vector<uint32_t> free_chain(const Arena<int>& arena) {
  using Free = Arena<int>::FreeEntry;
  std::vector<uint32_t> slots;
  for (auto at = arena.free_list_head(); at; at = std::get<Free>(arena.entries()[*at]).next_free) slots.push_back(*at);
  return slots;
}

TEST(Arena, WithCapacityChainsFreeSlotsInOrderAndNeverHasNone) {
  auto zero = Arena<int>::with_capacity(0);
  EXPECT_EQ(zero.capacity(), 1u);
  EXPECT_EQ(free_chain(zero), (std::vector<uint32_t>{0}));

  auto four = Arena<int>::with_capacity(4);
  EXPECT_EQ(four.capacity(), 4u);
  EXPECT_EQ(four.len(), 0u);
  EXPECT_EQ(four.generation(), 0u);
  EXPECT_EQ(free_chain(four), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(Arena, FourInsertsFillTheSlotsAndTheFifthDoublesTheArena) {
  auto arena = Arena<int>::with_capacity(4);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(arena.insert(static_cast<int>(k) * 10), (Index{k, 0}));
  // Filling the last slot does not grow the arena; growth waits for the insert that finds no free
  // slot.
  EXPECT_FALSE(arena.free_list_head().has_value());
  EXPECT_EQ(arena.capacity(), 4u);

  EXPECT_EQ(arena.insert(40), (Index{4, 0}));
  EXPECT_EQ(arena.capacity(), 8u);
  // Of the new slots 4 to 7 the insert took 4, and the rest are chained in ascending order.
  EXPECT_EQ(free_chain(arena), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(arena.len(), 5u);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(arena[(Index{k, 0})], static_cast<int>(k) * 10);

  // A one-slot arena keeps doubling: 1, 2, 4.
  auto tiny = Arena<int>::with_capacity(0);
  tiny.insert(1);
  EXPECT_EQ(tiny.insert(2), (Index{1, 0}));
  EXPECT_EQ(tiny.capacity(), 2u);
  EXPECT_EQ(tiny.insert(3), (Index{2, 0}));
  EXPECT_EQ(tiny.capacity(), 4u);
  EXPECT_EQ(free_chain(tiny), (std::vector<uint32_t>{3}));
}

TEST(Arena, RemovedSlotIsReusedWithTheNextGenerationAndTheOldHandleIsStale) {
  auto arena = Arena<int>::with_capacity(4);
  const Index first = arena.insert(7);
  EXPECT_EQ(arena.remove(first), 7);
  EXPECT_EQ(arena.generation(), 1u);

  const Index second = arena.insert(8);
  EXPECT_EQ(second, (Index{0, 1}));
  EXPECT_EQ(arena.get(first), nullptr);
  EXPECT_EQ(arena.get_mut(first), nullptr);
  // The slot is occupied again, but by generation 1, so the old handle must neither remove the 8
  // nor advance the counter.
  EXPECT_FALSE(arena.remove(first).has_value());
  EXPECT_EQ(arena.generation(), 1u);
  ASSERT_NE(arena.get(second), nullptr);
  EXPECT_EQ(*arena.get(second), 8);
}

TEST(Arena, FreeListIsAStackAndLenCountsOnlyOccupiedSlots) {
  auto arena = Arena<int>::with_capacity(4);
  std::vector<Index> h;
  for (int k = 0; k < 4; ++k) h.push_back(arena.insert(k));
  arena.remove(h[1]);
  arena.remove(h[3]);
  EXPECT_EQ(arena.len(), 2u);
  EXPECT_EQ(arena.capacity(), 4u);
  // The two removals raised the counter to 2, and slot 3 was freed last, so it comes back first.
  // Both inserts get generation 2 because only removals advance it.
  EXPECT_EQ(arena.insert(30), (Index{3, 2}));
  EXPECT_EQ(arena.insert(10), (Index{1, 2}));
  // Two live elements in different slots may share a generation; both resolve.
  EXPECT_EQ(arena[(Index{3, 2})], 30);
  EXPECT_EQ(arena[(Index{1, 2})], 10);
}

TEST(Arena, RemoveOfOutOfRangeFreeOrStaleHandlesChangesNothing) {
  auto arena = Arena<int>::with_capacity(4);
  const Index live = arena.insert(1);
  // In turn: a slot beyond the capacity of 4, a slot that is still free, and the live slot with
  // the wrong generation.
  for (Index bad : {Index{99, 0}, Index{2, 0}, Index{live.index, 5}}) {
    EXPECT_FALSE(arena.remove(bad).has_value());
    EXPECT_EQ(arena.get(bad), nullptr);
  }
  EXPECT_EQ(arena.generation(), 0u);
  EXPECT_EQ(arena.len(), 1u);
  // An unchanged chain shows that the rejected removal of free slot 2 did not push it a second
  // time.
  EXPECT_EQ(free_chain(arena), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(Arena, IteratesOccupiedSlotsInSlotOrderWithTheirHandles) {
  auto arena = Arena<int>::with_capacity(4);
  std::vector<Index> h;
  for (int k = 0; k < 4; ++k) h.push_back(arena.insert(k));
  arena.remove(h[0]);
  arena.remove(h[2]);
  std::vector<std::pair<Index, int>> seen;
  for (auto [index, value] : std::as_const(arena)) seen.emplace_back(index, value);
  EXPECT_EQ(seen, (std::vector<std::pair<Index, int>>{{Index{1, 0}, 1}, {Index{3, 0}, 3}}));
  // The loop variable is a copy, yet the write reaches the arena because the element's value part
  // refers to the stored one: 3 becomes 103.
  for (auto [index, value] : arena) value += 100;
  EXPECT_EQ(arena[h[3]], 103);
}

TEST(Arena, DebugTextNamesBothFields) {
  std::ostringstream text;
  text << Index{3, 1};
  EXPECT_EQ(text.str(), "Index { index: 3, generation: 1 }");
}

TEST(ArenaDeathTest, StrictLookupOfAStaleHandleStops) {
  auto arena = Arena<int>::with_capacity(4);
  const Index h = arena.insert(1);
  arena.remove(h);
  EXPECT_DEATH((void)arena[h], "No element at index");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_DEATH((void)arena[(Index{40, 0})], "No element at index");
}

}  // namespace

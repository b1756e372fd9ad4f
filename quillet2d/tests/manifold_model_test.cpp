// The manifold records and the state kept per pair: carrying a manifold over, the workspace slot
// (type identity, replacement, deep copies), the insertion-ordered map behind it, normal filters.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "platform/containers/insertion_ordered_map.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "quillet2d/query/contact_manifolds/normal_filter.hpp"

namespace quillet2d {
namespace {

// Traced through the edits, the order goes 7, 2, 9, 4, then 7, 2, 4 after the retain, then 2, 4
// after the erase, and ends as 2, 4, 7.
TEST(InsertionOrderedMap, IteratesInInsertionOrderAndKeepsItThroughRemoval) {
  platform::InsertionOrderedMap<uint32_t, int> map;
  for (uint32_t k : {7u, 2u, 9u, 4u}) map.insert(k, static_cast<int>(k) * 10);
  map.insert(2, 21);  // replacing a value keeps its place
  // The predicate names what stays: returning true keeps an entry, so only key 9 is dropped here.
  map.retain([](uint32_t k, const int&) { return k != 9; });
  EXPECT_TRUE(map.erase(7));
  EXPECT_FALSE(map.erase(7));
  map.insert(7, 70);  // a key inserted again goes to the end

  // Copying into a vector makes order part of the comparison; lookups by key alone would pass with
  // the entries in any order.
  std::vector<std::pair<uint32_t, int>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{2, 21}, {4, 40}, {7, 70}}));
  ASSERT_NE(map.find(4), nullptr);
  EXPECT_EQ(*map.find(4), 40);
  EXPECT_EQ(map.find(9), nullptr);
}

// The slot decides first and the generation only breaks ties, so {1, 5} sorts before {2, 0}
// despite its higher generation.
TEST(GenerationalIndex, OrdersBySlotThenGeneration) {
  EXPECT_LT((platform::Index{1, 5}), (platform::Index{2, 0}));
  EXPECT_LT((platform::Index{1, 0}), (platform::Index{1, 1}));
  EXPECT_EQ((platform::Index{3, 4}), (platform::Index{3, 4}));
}

TEST(ContactManifold, NewManifoldIsEmptyWithZeroData) {
  const ContactManifold m(3, 0, Isometry::translation_of(1.0f, 2.0f), std::nullopt);
  EXPECT_TRUE(m.points.empty());
  EXPECT_EQ(m.local_n1, Vector2::zeros());
  EXPECT_EQ(m.local_n2, Vector2::zeros());
  EXPECT_EQ(m.subshape1, 3u);
  EXPECT_EQ(m.subshape2, 0u);
  EXPECT_EQ(m.subshape_pos1, Isometry::translation_of(1.0f, 2.0f));
  EXPECT_FALSE(m.subshape_pos2.has_value());
  EXPECT_EQ(m.data, ContactManifoldData{});
  EXPECT_EQ(m.data.flags, ManifoldFlags::empty());
  EXPECT_FALSE(m.data.body1.has_value());
}

TEST(ContactManifold, CarryOverMovesThePointsAndCopiesTheRest) {
  ContactManifold old(1, 2, std::nullopt, Isometry::translation_of(0.5f, 0.0f));
  TrackedContact p;
  p.local_p1 = {1.0f, 2.0f};
  p.dist = -0.25f;
  p.fid1 = 0xC0000001u;
  p.data.normal_impulse = 3.0f;
  old.points.push_back(p);
  old.local_n1 = {0.0f, 1.0f};
  old.local_n2 = {0.0f, -1.0f};
  old.data.body1 = platform::Index{4, 1};
  old.data.flags = ManifoldFlags::solve();
  old.data.solver_contacts.push_back(SolverContact{0, {1.0f, 1.0f}, {}, -0.25f, 0.5f, 0.0f, 3.0f, 0.0f, false});
  old.data.relative_dominance = -128;
  old.data.user_data = 77;
  // The snapshot has to be taken before the call, because carry_over empties the points of the
  // manifold it is given.
  const ContactManifold before = old;

  const ContactManifold moved = ContactManifold::carry_over(old);
  EXPECT_EQ(moved, before);
  EXPECT_TRUE(old.points.empty());
  // Everything but the points stays in the old manifold.
  EXPECT_EQ(old.data, before.data);
  EXPECT_EQ(old.local_n1, before.local_n1);
}

TEST(ManifoldWorkspace, EnsureKeepsItsOwnKindAndReplacesAnother) {
  ContactManifoldsWorkspaceSlot slot;
  EXPECT_FALSE(slot.has_value());

  CompositeShapeWorkspace& ws = ensure_workspace<CompositeShapeWorkspace>(slot);
  EXPECT_EQ(ws.kind(), WorkspaceKind::CompositeShape);
  ws.sub_detectors.insert(5, SubDetector{0, true});
  ws.timestamp = true;
  // Comparing addresses shows that the same object came back, so the entry inserted above is still
  // there and ws stays usable.
  EXPECT_EQ(&ensure_workspace<CompositeShapeWorkspace>(slot), &ws);
  EXPECT_EQ(ws.sub_detectors.size(), 1u);

  // Asking for another kind replaces what the slot held. The reference ws must not be used from
  // here on.
  CompositeCompositeWorkspace& other = ensure_workspace<CompositeCompositeWorkspace>(slot);
  EXPECT_EQ(other.kind(), WorkspaceKind::CompositeComposite);
  EXPECT_TRUE(other.sub_detectors.empty());
  EXPECT_FALSE(other.timestamp);
  // The downcast checks the stored kind and gives null on a mismatch, so callers have to test the
  // result.
  EXPECT_EQ(workspace_downcast<CompositeShapeWorkspace>(slot.get()), nullptr);
  EXPECT_NE(workspace_downcast<CompositeCompositeWorkspace>(slot.get()), nullptr);
}

TEST(ManifoldWorkspace, CopiedSlotSharesNothing) {
  ContactManifoldsWorkspaceSlot slot;
  ensure_workspace<CompositeCompositeWorkspace>(slot).sub_detectors.insert({0, 1}, SubDetector{0, false});

  ContactManifoldsWorkspaceSlot copy = slot;
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy.get(), slot.get());
  // The copy already holds this kind, so ensure_workspace returns its existing contents instead of
  // a new workspace. The edits below would show up in the original if the two shared state.
  auto& copied = ensure_workspace<CompositeCompositeWorkspace>(copy);
  copied.sub_detectors.insert({0, 2}, SubDetector{1, false});
  copied.timestamp = true;

  const auto* original = workspace_downcast<CompositeCompositeWorkspace>(slot.get());
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->sub_detectors.size(), 1u);
  EXPECT_FALSE(original->timestamp);

  TriMeshShapeWorkspace mesh;
  // A new mesh workspace starts with a box that does not contain even a single point at the
  // origin, so it cannot pass for a region that was already covered.
  EXPECT_FALSE(mesh.local_aabb2.contains(Aabb{{0.0f, 0.0f}, {0.0f, 0.0f}}));
  const auto mesh_copy = mesh.clone();
  EXPECT_EQ(mesh_copy->kind(), WorkspaceKind::TriMeshShape);
}

// Records the order it is asked in, answers as told, and may turn the normals.
class RecordingFilter final : public NormalFilter {
 public:
  // Only the pointer to the log is stored, so the vector must outlive the filter. Without a turn,
  // the normals are left as they came.
  RecordingFilter(std::vector<int>* log, int id, bool answer, std::optional<Vector2> turn = std::nullopt)
      : log_(log), id_(id), answer_(answer), turn_(turn) {}
  bool filter_normal1(const Isometry&, Vector2& n1, Vector2& n2) const override { return ask(1, n1, n2); }
  bool filter_normal2(const Isometry&, Vector2& n1, Vector2& n2) const override { return ask(2, n1, n2); }

 private:
  // Logs the filter's id in the tens and the method asked in the units, so filter 2 asked through
  // filter_normal2 logs 22. The turn is applied before answering, whatever the answer is. The
  // method can be const because the log is reached through a pointer.
  bool ask(int which, Vector2& n1, Vector2& n2) const {
    log_->push_back(id_ * 10 + which);
    if (turn_) {
      n1 = *turn_;
      n2 = -*turn_;
    }
    return answer_;
  }
  std::vector<int>* log_;
  int id_;
  bool answer_;
  std::optional<Vector2> turn_;
};

TEST(NormalFilter, FirstFilterThenSecondAndTheFirstRefusalWins) {
  std::vector<int> log;
  Vector2 n1{1.0f, 0.0f};
  Vector2 n2{-1.0f, 0.0f};
  // A null filter raises no objection, so with both missing the normals are accepted.
  EXPECT_TRUE(contact_manifolds::filter_normals(nullptr, nullptr, Isometry::identity(), n1, n2));

  const RecordingFilter accept_and_turn(&log, 1, true, Vector2{0.0f, 1.0f});
  const RecordingFilter refuse(&log, 2, false);
  // The position of a filter picks its method: the first is asked through filter_normal1, the
  // second through filter_normal2. The turn made by the first stays in n1 even though the second
  // then refuses.
  EXPECT_FALSE(contact_manifolds::filter_normals(&accept_and_turn, &refuse, Isometry::identity(), n1, n2));
  EXPECT_EQ(log, (std::vector<int>{11, 22}));
  EXPECT_EQ(n1, (Vector2{0.0f, 1.0f}));

  log.clear();
  // With the order swapped, the refusal comes first and ends the query; had the other filter been
  // asked too, the log would also hold 12.
  EXPECT_FALSE(contact_manifolds::filter_normals(&refuse, &accept_and_turn, Isometry::identity(), n1, n2));
  EXPECT_EQ(log, (std::vector<int>{21}));
}

}  // namespace
}  // namespace quillet2d

// State a contact pair keeps between updates for the generators that make one manifold per part of
// a composite shape: which part pairs were met last time and where their manifolds sit in the
// pair's list. Workspaces are owned, type-erased objects; a copied world copies them deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/containers/insertion_ordered_map.hpp"
#include "platform/fatal.hpp"
#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

// The type identity of a workspace, one value per kind.
enum class WorkspaceKind : uint32_t {
  TriMeshShape = 0,
  HeightFieldShape = 1,
  HeightFieldComposite = 2,
  CompositeComposite = 3,
  CompositeShape = 4,
};

class ContactManifoldsWorkspace {
 public:
  virtual ~ContactManifoldsWorkspace() = default;
  virtual WorkspaceKind kind() const = 0;
  // A deep copy sharing nothing with this one.
  virtual std::unique_ptr<ContactManifoldsWorkspace> clone() const = 0;
};

// The workspace as its own kind, or null when it is another kind. Each kind names exactly one final
// class, so the kind alone decides the cast: every pair update takes its workspace this way, and the
// run-time type search cost more than the small generators it serves.
template <typename W>
W* workspace_downcast(ContactManifoldsWorkspace* workspace) {
  static_assert(std::is_final_v<W>);
  if (workspace == nullptr || workspace->kind() != W::KIND) return nullptr;
  return static_cast<W*>(workspace);
}
template <typename W>
const W* workspace_downcast(const ContactManifoldsWorkspace* workspace) {
  static_assert(std::is_final_v<W>);
  if (workspace == nullptr || workspace->kind() != W::KIND) return nullptr;
  return static_cast<const W*>(workspace);
}

// The slot a contact pair keeps its workspace in. Copying the slot copies the workspace.
class ContactManifoldsWorkspaceSlot {
 public:
  ContactManifoldsWorkspaceSlot() = default;
  explicit ContactManifoldsWorkspaceSlot(std::unique_ptr<ContactManifoldsWorkspace> workspace)
      : workspace_(std::move(workspace)) {}
  ContactManifoldsWorkspaceSlot(const ContactManifoldsWorkspaceSlot& o)
      : workspace_(o.workspace_ ? o.workspace_->clone() : nullptr) {}
  ContactManifoldsWorkspaceSlot& operator=(const ContactManifoldsWorkspaceSlot& o) {
    if (this != &o) workspace_ = o.workspace_ ? o.workspace_->clone() : nullptr;
    return *this;
  }
  ContactManifoldsWorkspaceSlot(ContactManifoldsWorkspaceSlot&&) noexcept = default;
  ContactManifoldsWorkspaceSlot& operator=(ContactManifoldsWorkspaceSlot&&) noexcept = default;

  bool has_value() const { return workspace_ != nullptr; }
  ContactManifoldsWorkspace* get() { return workspace_.get(); }
  const ContactManifoldsWorkspace* get() const { return workspace_.get(); }
  void reset(std::unique_ptr<ContactManifoldsWorkspace> workspace = nullptr) { workspace_ = std::move(workspace); }

 private:
  std::unique_ptr<ContactManifoldsWorkspace> workspace_;
};

// Keeps a workspace of kind W in the slot (a workspace of another kind is dropped for a new, empty
// one) and returns it.
template <typename W>
W& ensure_workspace(ContactManifoldsWorkspaceSlot& slot) {
  static_assert(std::is_final_v<W>);
  // The kind is asked once: a workspace that answers W's kind is a W, and a new one is made as a W.
  if (W* w = workspace_downcast<W>(slot.get())) return *w;
  auto fresh = std::make_unique<W>();
  W& w = *fresh;
  slot.reset(std::move(fresh));
  return w;
}

// Where a part pair's manifold sat in the pair's list after the last update that met it.
struct SubDetector {
  std::size_t manifold_id = 0;
  // The workspace's timestamp bit at that update.
  bool timestamp = false;
  constexpr bool operator==(const SubDetector&) const = default;
};

// Rebuilds a pair's manifold list in the order the part walk meets the part pairs, from the list the
// previous update left: a part pair met before takes its old manifold, a new one gets a new manifold.
// While the walk meets the old manifolds in their old order (the usual case), they stay where they
// are; at the first pair out of that order the list moves to the moving rebuild, which takes each
// old manifold over from `previous`. Either way the new list ends the same.
class ManifoldListRebuild {
 public:
  // `previous` is empty (the last rebuild left it so) and lends its storage to the moving rebuild.
  ManifoldListRebuild(std::vector<ContactManifold>& manifolds, std::vector<ContactManifold>& previous)
      : manifolds_(manifolds), previous_(previous) {}

  // The manifold at `id` in the previous list becomes the next one of the new list. The usual case,
  // the next manifold in place, stays inline: a call would cost more than the case itself.
  ContactManifold& keep(std::size_t id) {
    if (in_place_ && id == kept_) {
      if (id >= manifolds_.size()) platform::fatal("internal error: sub-detector index out of bounds");
      return manifolds_[kept_++];
    }
    return keep_other(id);
  }

  // A new manifold at the end of the new list.
  ContactManifold& add(uint32_t subshape1, uint32_t subshape2, std::optional<Isometry> subshape_pos1,
                       std::optional<Isometry> subshape_pos2) {
    if (in_place_ && kept_ != manifolds_.size()) start_moving();
    manifolds_.emplace_back(subshape1, subshape2, subshape_pos1, subshape_pos2);
    if (in_place_) ++kept_;
    return manifolds_.back();
  }

  // The position of the manifold keep or add answered last.
  std::size_t last_index() const { return (in_place_ ? kept_ : manifolds_.size()) - 1; }

  // Drops the old manifolds the walk did not meet.
  void finish() {
    if (in_place_) {
      manifolds_.erase(manifolds_.begin() + static_cast<std::ptrdiff_t>(kept_), manifolds_.end());
    } else {
      previous_.clear();
    }
  }

 private:
  // keep() for a manifold out of the in-place order, or once the list is moving. Out of line, so the
  // part walks that call keep() stay small enough to be inlined themselves.
  [[gnu::noinline]] ContactManifold& keep_other(std::size_t id) {
    if (in_place_) {
      if (id >= manifolds_.size()) platform::fatal("internal error: sub-detector index out of bounds");
      start_moving();
    }
    if (id >= previous_.size()) platform::fatal("internal error: sub-detector index out of bounds");
    // The old list is dropped at the end, so the whole manifold moves over: what carry_over would
    // give, without copying the solver contacts.
    manifolds_.push_back(std::move(previous_[id]));
    return manifolds_.back();
  }

  void start_moving() {
    in_place_ = false;
    previous_.swap(manifolds_);
    manifolds_.clear();
    for (std::size_t i = 0; i < kept_; ++i) manifolds_.push_back(std::move(previous_[i]));
  }

  std::vector<ContactManifold>& manifolds_;
  std::vector<ContactManifold>& previous_;
  bool in_place_ = true;
  // In place: how many manifolds at the front of the list already belong to the new list.
  std::size_t kept_ = 0;
};

// A map from part keys to sub-detectors in insertion order, with the timestamp bit every update flips.
template <typename Key, WorkspaceKind Kind>
class SubDetectorWorkspace final : public ContactManifoldsWorkspace {
 public:
  static constexpr WorkspaceKind KIND = Kind;

  platform::InsertionOrderedMap<Key, SubDetector> sub_detectors;
  bool timestamp = false;
  // Holds the previous update's manifolds while the next list is built, and is left empty after:
  // its storage and the pair's list trade places every update, so a steady pair allocates nothing.
  std::vector<ContactManifold> previous;
  // Node stacks lent to the part-tree walks (the second to the inner walk of a composite pair); each
  // walk runs to its end, so they are empty between updates.
  std::vector<uint32_t> walk_stack;
  std::vector<uint32_t> inner_walk_stack;
  // The last walk of the composite's (or the walked composite's) part tree.
  contact_manifolds::PartWalkMemo walk_memo;

  // Forgets the part pairs the update that just ended did not meet. `met` is how many it met: each
  // part pair met once gave one entry the current timestamp, so with no more entries than that
  // every entry is current and the pass over them would keep them all.
  void forget_parts_not_met(std::size_t met) {
    const bool now = timestamp;
    if (sub_detectors.size() == met) {
#ifndef NDEBUG
      for (const auto& [key, sub] : sub_detectors) {
        if (sub.timestamp != now) platform::fatal("internal error: a part pair not met was kept");
      }
#endif
      return;
    }
    sub_detectors.retain([now](const Key&, const SubDetector& sub) { return sub.timestamp == now; });
  }

  WorkspaceKind kind() const override { return KIND; }
  std::unique_ptr<ContactManifoldsWorkspace> clone() const override {
    return std::make_unique<SubDetectorWorkspace>(*this);
  }
};

// Keys: (part of composite 1, part of composite 2).
using CompositeCompositeWorkspace =
    SubDetectorWorkspace<std::pair<uint32_t, uint32_t>, WorkspaceKind::CompositeComposite>;
// Keys: the part of the composite shape.
using CompositeShapeWorkspace = SubDetectorWorkspace<uint32_t, WorkspaceKind::CompositeShape>;
// Keys: (height-field segment, part of the composite).
using HeightFieldCompositeWorkspace =
    SubDetectorWorkspace<std::pair<uint32_t, uint32_t>, WorkspaceKind::HeightFieldComposite>;
// Keys: the height-field segment.
using HeightFieldShapeWorkspace = SubDetectorWorkspace<uint32_t, WorkspaceKind::HeightFieldShape>;

// The triangles of a mesh near the other shape, and the enlarged box they were searched with.
class TriMeshShapeWorkspace final : public ContactManifoldsWorkspace {
 public:
  static constexpr WorkspaceKind KIND = WorkspaceKind::TriMeshShape;

  std::vector<uint32_t> interferences;
  std::vector<uint32_t> old_interferences;
  // Starts empty, so that it contains nothing and the first update always searches.
  Aabb local_aabb2 = Aabb::new_invalid();

  WorkspaceKind kind() const override { return KIND; }
  std::unique_ptr<ContactManifoldsWorkspace> clone() const override {
    return std::make_unique<TriMeshShapeWorkspace>(*this);
  }
};

}  // namespace quillet2d

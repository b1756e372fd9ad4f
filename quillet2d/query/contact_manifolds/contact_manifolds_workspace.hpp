// State a contact pair keeps between updates for the generators that make one manifold per part of
// a composite shape: which part pairs were met last time and where their manifolds sit in the
// pair's list. Workspaces are owned, type-erased objects; a copied world copies them deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/containers/insertion_ordered_map.hpp"
#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/query/contact_manifold.hpp"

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

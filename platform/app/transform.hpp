// Placement of entities: a local Transform relative to the parent, and the GlobalTransform that
// propagation computes from the chain of parents once per frame (post-update).
#pragma once

namespace platform::app {

class World;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  constexpr bool operator==(const Vec3&) const = default;
};

// Translation, a rotation about the z axis (radians, counter-clockwise) and a scale per axis.
struct Transform {
  Vec3 translation;
  float rotation = 0.0f;
  Vec3 scale{1.0f, 1.0f, 1.0f};

  static Transform from_xyz(float x, float y, float z) {
    Transform t;
    t.translation = Vec3{x, y, z};
    return t;
  }
};

// An affine map of the plane (2x2 linear part and translation) with its own affine map of z, which
// is exact for any chain of z rotations and axis scales.
struct GlobalTransform {
  float m00 = 1.0f, m01 = 0.0f;
  float m10 = 0.0f, m11 = 1.0f;
  Vec3 translation;
  float scale_z = 1.0f;

  static GlobalTransform from(const Transform& local);
  // This map applied after `local`: the global placement of a child.
  GlobalTransform mul(const Transform& local) const;
  Vec3 transform_point(Vec3 p) const;
};

// Sets GlobalTransform on every entity with a Transform: its own for roots, the parent's times its
// own for children of an entity with a Transform.
void propagate_transforms(World& world);

}  // namespace platform::app

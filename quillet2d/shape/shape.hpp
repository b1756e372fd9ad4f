// The one interface every collision shape implements, and the optional views the algorithms use.
// The posed operations are written once here: move the query into the shape frame with the inverse
// pose, run the local operation, move the answer back. No shape departs from that.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/mass_properties/mass_properties.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/query/point.hpp"
#include "quillet2d/query/ray.hpp"
#include "quillet2d/shape/feature_id.hpp"
#include "quillet2d/shape/polygonal_feature.hpp"

namespace quillet2d {

enum class ShapeType : uint8_t {
  Ball = 0,
  Cuboid = 1,
  Capsule = 2,
  Segment = 3,
  Triangle = 4,
  TriMesh = 5,
  Polyline = 6,
  HalfSpace = 7,
  HeightField = 8,
  ConvexPolygon = 10,
};

class Shape;
class Ball;
class Cuboid;
class Capsule;
class Segment;
class Triangle;
class HalfSpace;
class HeightField;
class TriMesh;
class CompositeShape;

struct TypedShape {
  ShapeType type;
  const Shape* shape;
};

// Convex shapes seen only through their support function (all GJK and EPA need).
class SupportMap {
 public:
  virtual ~SupportMap() = default;
  // Farthest point along `dir` (any length), in the shape frame.
  virtual Point2 local_support_point(Vector2 dir) const = 0;
  virtual Point2 local_support_point_toward(Vector2 unit_dir) const { return local_support_point(unit_dir); }
  // Virtual so that a shape that looks the same in every orientation (the ball) can skip the rotation.
  virtual Point2 support_point(const Isometry& pose, Vector2 dir) const {
    return pose.transform_point(local_support_point(pose.inverse_transform_vector(dir)));
  }
  virtual Point2 support_point_toward(const Isometry& pose, Vector2 unit_dir) const {
    return pose.transform_point(local_support_point_toward(pose.inverse_transform_vector(unit_dir)));
  }
};

// Shapes whose contacts are clipped from polygonal features.
class PolygonalFeatureMap : public SupportMap {
 public:
  // The vertex or edge most aligned with `local_dir`.
  virtual PolygonalFeature local_support_feature(Vector2 local_dir) const = 0;
  // No shape of this program is a polyhedron; kept so callers can ask.
  virtual bool is_convex_polyhedron() const { return false; }
};

struct PolygonalFeatureMapView {
  const PolygonalFeatureMap* map;
  // How far the real surface lies outside the polygonal features (a capsule is its grown segment).
  float border_radius;
};

class Shape {
 public:
  virtual ~Shape() = default;

  // --- ray casts (local forms are virtual, posed forms derive from them) ---
  virtual std::optional<float> cast_local_ray(const Ray& ray, float max_toi, bool solid) const;
  virtual std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const = 0;
  virtual bool intersects_local_ray(const Ray& ray, float max_toi) const;
  std::optional<float> cast_ray(const Isometry& pose, const Ray& ray, float max_toi, bool solid) const;
  std::optional<RayIntersection> ray_intersection_at(const Isometry& pose, const Ray& ray, float max_toi,
                                                     bool solid) const;
  bool intersects_ray(const Isometry& pose, const Ray& ray, float max_toi) const;

  // --- point queries ---
  virtual std::optional<PointProjection> project_local_point_within(Point2 p, bool solid, float max_dist) const;
  std::optional<PointProjection> project_point_within(const Isometry& pose, Point2 p, bool solid,
                                                      float max_dist) const;
  virtual PointProjection project_local_point(Point2 p, bool solid) const = 0;
  virtual std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const = 0;
  virtual float distance_to_local_point(Point2 p, bool solid) const;
  virtual bool contains_local_point(Point2 p) const;
  PointProjection project_point(const Isometry& pose, Point2 p, bool solid) const;
  float distance_to_point(const Isometry& pose, Point2 p, bool solid) const;
  std::pair<PointProjection, FeatureId> project_point_with_feature(const Isometry& pose, Point2 p) const;
  bool contains_point(const Isometry& pose, Point2 p) const;

  // --- the shape's own operations ---
  virtual Aabb local_aabb() const = 0;
  virtual BoundingSphere local_bounding_sphere() const = 0;
  virtual std::unique_ptr<Shape> clone_shape() const = 0;
  virtual Aabb aabb(const Isometry& pose) const = 0;
  virtual BoundingSphere bounding_sphere(const Isometry& pose) const;
  virtual MassProperties mass_properties(float density) const = 0;
  virtual ShapeType shape_type() const = 0;
  TypedShape typed_shape() const { return {shape_type(), this}; }
  virtual float ccd_thickness() const = 0;
  virtual float ccd_angular_thickness() const = 0;
  virtual bool is_convex() const = 0;
  virtual const SupportMap* as_support_map() const { return nullptr; }
  virtual const CompositeShape* as_composite_shape() const { return nullptr; }
  virtual std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const { return std::nullopt; }
  virtual std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const;
  virtual Aabb swept_aabb(const Isometry& start, const Isometry& end) const;

  // --- downcasts: by the concrete C++ type (its class tag), never by shape_type(); each is defined
  // beside its shape ---
  const Ball* as_ball() const;
  const Cuboid* as_cuboid() const;
  const Capsule* as_capsule() const;
  const Segment* as_segment() const;
  const Triangle* as_triangle() const;
  const HalfSpace* as_halfspace() const;
  const HeightField* as_heightfield() const;
  const TriMesh* as_trimesh() const;

 protected:
  // The concrete classes the downcasts know. Each answers its own tag from a final override, so a
  // downcast is one virtual call instead of a run-time type search.
  enum class ClassTag : uint8_t { Other, Ball, Cuboid, Capsule, Segment, Triangle, HalfSpace, HeightField, TriMesh };

 private:
  virtual ClassTag class_tag() const { return ClassTag::Other; }
};

}  // namespace quillet2d

// The persistent manifold of two shapes with polygonal features (convex polygons, cuboids, segments,
// triangles, capsules through their core segment): GJK (and EPA on overlap) finds the separating
// direction, the two support features facing each other are clipped into at most two points.
#pragma once

#include <cstdint>
#include <optional>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/normal_filter.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/query/gjk/voronoi_simplex.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Each shape's border radius grows its polygonal features outward (a capsule is its grown segment).
void contact_manifold_pfm_pfm(const Isometry& pos12, const PolygonalFeatureMap& pfm1, float border_radius1,
                              const NormalFilter* filter1, const PolygonalFeatureMap& pfm2, float border_radius2,
                              const NormalFilter* filter2, float prediction, ContactManifold& manifold);

// contact_manifold_pfm_pfm for two segments without border or normal filter (a polyline part against
// another), with the shape types known up front.
void contact_manifold_segment_segment(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                      float prediction, ContactManifold& manifold);

// GJK from the hint (or the direction between the shapes), EPA when they overlap. An overlap EPA
// cannot resolve reports Separated along (1, 0).
GjkResult separating_direction_pfm_pfm(const Isometry& pos12, const PolygonalFeatureMap& pfm1,
                                       const PolygonalFeatureMap& pfm2, float max_distance, VoronoiSimplex& simplex,
                                       std::optional<Vector2> hint);

// How many times this process has run the separating-direction search; the cheap update leaves it alone.
uint64_t separating_direction_pfm_pfm_runs();

}  // namespace quillet2d

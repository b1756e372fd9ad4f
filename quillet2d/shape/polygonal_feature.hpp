// A vertex or an edge of a polygonal shape, handed to the manifold code to be clipped into contacts.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"
#include "quillet2d/query/contact_manifold.hpp"

namespace quillet2d {

struct PolygonalFeature {
  Point2 vertices[2];
  uint32_t vids[2] = {0, 0};  // packed ids of the two vertices
  uint32_t fid = 0;           // packed id of the edge between them
  uint32_t num_vertices = 0;  // 1 (a vertex) or 2 (an edge)

  // Appends at most two contacts for two facing features (see the .cpp for the cases).
  // pos12: shape 2 in shape 1's frame, pos21 its inverse; sep1 points from shape 1 toward shape 2
  // in shape 1's frame, sep2 is the same direction seen from shape 2 (pointing toward shape 1).
  static void contacts(const Isometry& pos12, const Isometry& pos21, Vector2 sep1, Vector2 sep2,
                       const PolygonalFeature& feature1, const PolygonalFeature& feature2,
                       ContactManifold& manifold, bool flipped);
};

}  // namespace quillet2d

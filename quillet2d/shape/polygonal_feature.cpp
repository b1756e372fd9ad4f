// Contact points from two facing polygonal features: edge against edge by segment clipping,
// vertex against edge by projection along the separating direction.
#include "quillet2d/shape/polygonal_feature.hpp"

#include "platform/fatal.hpp"
#include "quillet2d/query/clip.hpp"

namespace quillet2d {

namespace {

void push_contact(ContactManifold& manifold, TrackedContact contact, bool flipped) {
  if (flipped) contact.flip();
  manifold.points.push_back(contact);
}

// `face` lives in frame A, `vertex` in frame B, `pose` maps B into A, `n` is a unit direction in A
// pointing from A toward B.
void vertex_against_face(const PolygonalFeature& face, Point2 vertex, uint32_t vid, const Isometry& pose,
                         Vector2 n, ContactManifold& manifold, bool flipped) {
  const Point2 v = pose.transform_point(vertex);
  const Vector2 e = face.vertices[1] - face.vertices[0];
  // Signed distance from the face's line to v, measured along n. A direction parallel to the face
  // gives an infinite or NaN distance, which is kept as computed.
  const float t = (v - face.vertices[0]).perp(e) / n.perp(e);
  const Point2 q = v - n * t;
  TrackedContact contact;
  contact.local_p1 = q;
  contact.local_p2 = vertex;
  contact.dist = t;
  contact.fid1 = face.fid;
  contact.fid2 = vid;
  push_contact(manifold, contact, flipped);
}

void edge_against_edge(const Isometry& pos12, Vector2 sep1, const PolygonalFeature& feature1,
                       const PolygonalFeature& feature2, ContactManifold& manifold, bool flipped) {
  SegmentPoints s1{feature1.vertices[0], feature1.vertices[1]};
  SegmentPoints s2{pos12.transform_point(feature2.vertices[0]), pos12.transform_point(feature2.vertices[1])};
  const auto clip = clip_segments(s1, s2, sep1);
  if (!clip) return;

  const uint32_t ids1[3] = {feature1.vids[0], feature1.fid, feature1.vids[1]};
  const uint32_t ids2[3] = {feature2.vids[0], feature2.fid, feature2.vids[1]};
  for (const ClippedPoints& pair : {clip->start, clip->end}) {
    TrackedContact contact;
    contact.local_p1 = pair.point1;
    contact.local_p2 = pos12.inverse_transform_point(pair.point2);
    contact.dist = (pair.point2 - pair.point1).dot(sep1);
    contact.fid1 = ids1[pair.feature1];
    contact.fid2 = ids2[pair.feature2];
    push_contact(manifold, contact, flipped);
  }
}

}  // namespace

void PolygonalFeature::contacts(const Isometry& pos12, const Isometry& pos21, Vector2 sep1, Vector2 sep2,
                                const PolygonalFeature& feature1, const PolygonalFeature& feature2,
                                ContactManifold& manifold, bool flipped) {
  const bool edge1 = feature1.num_vertices == 2;
  const bool edge2 = feature2.num_vertices == 2;
  if (edge1 && edge2) {
    edge_against_edge(pos12, sep1, feature1, feature2, manifold, flipped);
  } else if (edge1) {
    vertex_against_face(feature1, feature2.vertices[0], feature2.vids[0], pos12, sep1, manifold, flipped);
  } else if (edge2) {
    vertex_against_face(feature2, feature1.vertices[0], feature1.vids[0], pos21, sep2, manifold, !flipped);
  } else {
    platform::fatal("not implemented");
  }
}

}  // namespace quillet2d

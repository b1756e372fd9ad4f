// Half-space against polygonal features: each vertex of the support feature within the prediction
// gives one point on the plane.
#include "quillet2d/query/contact_manifolds/contact_manifolds_halfspace_pfm.hpp"

#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

// Rebuilds the manifold on each call from the feature the shape turns towards the plane, dropping
// each vertex onto the plane and pushing its partner out by the border radius, then hands the old
// points' data to the new ones.
void contact_manifold_halfspace_pfm(const Isometry& pos12, Vector2 halfspace_normal, PolygonalFeatureMapView pfm,
                                    float prediction, ContactManifold& manifold, bool flipped) {
  const Vector2 n = halfspace_normal;
  const float r2 = pfm.border_radius;
  const Vector2 m = pos12.rotation.inverse_transform(n);
  const PolygonalFeature f = pfm.map->local_support_feature(-m);

  const ContactPoints old = manifold.points;
  manifold.points.clear();
  for (uint32_t i = 0; i < f.num_vertices && i < 2; ++i) {
    const Point2 v = f.vertices[i];
    const Point2 w = pos12.transform_point(v);
    const float d = n.dot(w);
    // With a border radius of 0.5, a vertex 0.6 above the plane has distance 0.1 and passes a
    // prediction of 0.2. The negated test also skips a NaN distance.
    if (!(d - r2 <= prediction)) continue;
    TrackedContact pt;
    pt.local_p1 = w - n * d;
    pt.local_p2 = v - m * r2;
    pt.fid1 = FeatureId::pack_face(0);
    pt.fid2 = f.vids[i];
    pt.dist = d - r2;
    if (flipped) pt.flip();
    manifold.points.push_back(pt);
  }

  if (flipped) {
    manifold.local_n1 = -m;
    manifold.local_n2 = n;
  } else {
    manifold.local_n1 = n;
    manifold.local_n2 = -m;
  }
  contact_manifolds::carry_contact_data(manifold.points, old);
}

}  // namespace quillet2d

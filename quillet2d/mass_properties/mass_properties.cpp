// Mass records: building, reading back, moving, summing and rescaling them, and the per-shape
// formulas for a uniform density.
#include "quillet2d/mass_properties/mass_properties.hpp"

#include <cmath>

#include "platform/fatal.hpp"

namespace quillet2d {

// Each shape builder works out an area and an inertia about its own centroid, scales them by
// density and passes them to from_com_mass_inertia, which stores reciprocals. Flat triangles and
// polygons skip that step and return a massless record at their centre. mass and principal_inertia
// invert the stored values again, with 0 standing for 0 in both directions, and add relies on them
// to sum in plain units. Records are never changed in place here: moving, summing and rescaling
// return new ones.
MassProperties MassProperties::from_com_mass_inertia(Point2 com, float mass, float inertia) {
  const float inv_mass = mass != 0.0f ? 1.0f / mass : 0.0f;
  const float inertia_sqrt = std::sqrt(inertia);
  const float inv_inertia_sqrt = inertia_sqrt != 0.0f ? 1.0f / inertia_sqrt : 0.0f;
  return {com, inv_mass, inv_inertia_sqrt};
}

float MassProperties::mass() const { return inv_mass != 0.0f ? 1.0f / inv_mass : 0.0f; }

float MassProperties::principal_inertia() const {
  const float sq = inv_inertia_sqrt * inv_inertia_sqrt;
  // The square is tested, not the stored root, because a tiny root can underflow to 0 when squared
  // and the division would then give infinity.
  return sq != 0.0f ? 1.0f / sq : 0.0f;
}

MassProperties MassProperties::transform_by(const Isometry& pose) const {
  // Angular inertia in the plane does not depend on orientation: only the centre moves.
  return {pose.transform_point(local_com), inv_mass, inv_inertia_sqrt};
}

namespace {
// Negative zero counts as zero and NaN does not. A massless record with its centre away from the
// origin is not neutral and takes the full sum in add.
bool is_all_zero(const MassProperties& m) {
  return m.local_com.x == 0.0f && m.local_com.y == 0.0f && m.inv_mass == 0.0f && m.inv_inertia_sqrt == 0.0f;
}
}  // namespace

MassProperties MassProperties::add(const MassProperties& other) const {
  // The zero record is neutral and returned bit for bit, whatever the other record holds.
  if (is_all_zero(*this)) return other;
  if (is_all_zero(other)) return *this;

  const float ma = mass();
  const float mb = other.mass();
  const float total = ma + mb;
  // With a total of 0 this factor is 0 as well, so finite centres collapse to the origin.
  const float new_inv_mass = total != 0.0f ? 1.0f / total : 0.0f;
  const Point2 com = (local_com * ma + other.local_com * mb) * new_inv_mass;

  float ia = principal_inertia();
  // Parallel axis theorem: the inertia moves from the record's own centre to the shared one.
  // Masses 1 at x = 0 and 3 at x = 4 meet at x = 3, adding 1 * 9 here and 3 * 1 below. The guard
  // keeps a massless record from multiplying 0 by an overflowed distance, which would give NaN.
  if (inv_mass != 0.0f) ia += ma * (com - local_com).norm_squared();
  float ib = other.principal_inertia();
  if (other.inv_mass != 0.0f) ib += mb * (com - other.local_com).norm_squared();

  const float inertia_sqrt = std::sqrt(ia + ib);
  return {com, new_inv_mass, inertia_sqrt != 0.0f ? 1.0f / inertia_sqrt : 0.0f};
}

MassProperties MassProperties::set_mass(float new_mass, bool adjust_inertia) const {
  const float new_inv_mass = new_mass != 0.0f ? 1.0f / new_mass : 0.0f;
  float new_inv_inertia_sqrt = inv_inertia_sqrt;
  if (adjust_inertia) {
    // Scales the inertia by new mass / old mass.
    const float s = inv_mass != 0.0f ? std::sqrt(1.0f / inv_mass) : 0.0f;
    // Works on inverse roots directly: mass 2 to 8 with inertia 4 gives 1.414 * 0.354 * 0.5 =
    // 0.25, which is inertia 16. If the old or new mass is 0, the inertia becomes 0.
    new_inv_inertia_sqrt = s * std::sqrt(new_inv_mass) * inv_inertia_sqrt;
  }
  return {local_com, new_inv_mass, new_inv_inertia_sqrt};
}

MassProperties MassProperties::from_ball(float density, float radius) {
  const float mass = PI * radius * radius * density;
  const float inertia = radius * radius * 0.5f * mass;
  return from_com_mass_inertia(Point2::zeros(), mass, inertia);
}

MassProperties MassProperties::from_cuboid(float density, Vector2 half_extents) {
  const float hx = half_extents.x;
  const float hy = half_extents.y;
  const float mass = hy * hx * 4.0f * density;
  // Half extents turn the usual side squared / 12 into half squared / 3.
  const float inertia = (hx * hx / 3.0f + hy * hy / 3.0f) * mass;
  return from_com_mass_inertia(Point2::zeros(), mass, inertia);
}

MassProperties MassProperties::from_capsule(float density, Point2 a, Point2 b, float radius) {
  const float r = radius;
  const float len = std::sqrt((b - a).norm_squared());
  const float half_len = len * 0.5f;
  const float disk_area = PI * r * r;
  const float rect_area = r * half_len * 4.0f;
  const float mass = (disk_area + rect_area) * density;
  // The two caps together weigh one disk, offset from the centre; the rectangle spans the core segment.
  const float caps = (len * len * 0.25f + r * len * 3.0f * 0.125f) * disk_area * density;
  // The disk about its own centre plus a rectangle with half extents half_len and r. When a equals
  // b, only the disk term is left and the result matches from_ball.
  const float rest = (r * r * 0.5f * disk_area + (half_len * half_len / 3.0f + r * r / 3.0f) * rect_area) * density;
  return from_com_mass_inertia((a + b) * 0.5f, mass, caps + rest);
}

float triangle_area(Point2 p, Point2 q, Point2 r) {
  float x = (q - p).norm();
  float y = (r - q).norm();
  float z = (p - r).norm();
  // Sort so that x >= y >= z.
  if (x < y) std::swap(x, y);
  if (y < z) std::swap(y, z);
  if (x < y) std::swap(x, y);
  // Keep the parentheses: with the sides sorted, they limit cancellation in thin triangles. Sides
  // 5, 4, 3 give 6 * (4 * (2 * 12)) = 576, whose root 24 times 0.25 is 6. A NaN here ends up as
  // area 0, since max_num drops it.
  const float v = (y - z + x) * ((x - y + z) * ((z - (x - y)) * (y + z + x)));
  // Rounding can make v slightly negative for a flat triangle.
  return std::sqrt(max_num(0.0f, v)) * 0.25f;
}

namespace {

// Sum over the fan of triangles (c, p_i, p_(i+1)) of their polar moments about c, for unit density.
float fan_inertia(std::span<const Point2> points, Point2 c) {
  float inertia = 0.0f;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 pi = points[i];
    // The modulo closes the outline by joining the last point to the first.
    const Point2 pj = points[(i + 1) % n];
    const Vector2 l = pi - c;
    const Vector2 u = pj - c;
    const float area = triangle_area(c, pi, pj);
    // With l = (1, 0), u = (0, 1) and area 0.5 this adds (1 + 1 + 0) / 6 * 0.5, about 0.167. Areas
    // are unsigned, so winding does not matter, but c must lie within the convex outline.
    inertia += (u.norm_squared() + (l.norm_squared() + l.dot(u))) * 0.16666667f * area;
  }
  return inertia;
}

}  // namespace

MassProperties MassProperties::from_triangle(float density, Point2 a, Point2 b, Point2 c) {
  const float area = triangle_area(a, b, c);
  const float w = 0.33333334f;
  const Point2 g{c.x * w + (b.x * w + a.x * w), c.y * w + (b.y * w + a.y * w)};
  if (area == 0.0f) return {g, 0.0f, 0.0f};
  const Point2 vertices[3] = {a, b, c};
  return from_com_mass_inertia(g, area * density, fan_inertia(vertices, g) * density);
}

AreaAndCenter convex_polygon_area_and_center(std::span<const Point2> points) {
  if (points.empty()) platform::fatal("internal error: the area of a polygon without points is not defined");
  const std::size_t n = points.size();
  const float nf = static_cast<float>(n);
  Point2 sum = Point2::zeros();
  for (const Point2& p : points) sum += p;
  // The vertex mean is only the apex of the fan; it differs from the centroid when vertices are
  // unevenly spread.
  const Point2 m0{sum.x / nf, sum.y / nf};

  float area = 0.0f;
  Point2 weighted = Point2::zeros();
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 pi = points[i];
    const Point2 pj = points[(i + 1) % n];
    const float a = triangle_area(pi, pj, m0);
    area += a;
    // Each triangle's centroid, the mean of its corners, counts in proportion to its area.
    weighted += (pi + pj + m0) * a / 3.0f;
  }
  if (area != 0.0f) return {area, weighted / area};
  // Collinear points, or fewer than three, have no area to weight by, so the vertex mean stands
  // in.
  return {area, m0};
}

MassProperties MassProperties::from_convex_polygon(float density, std::span<const Point2> points) {
  const auto [area, c] = convex_polygon_area_and_center(points);
  if (area == 0.0f) return {c, 0.0f, 0.0f};
  return from_com_mass_inertia(c, area * density, fan_inertia(points, c) * density);
}

}  // namespace quillet2d

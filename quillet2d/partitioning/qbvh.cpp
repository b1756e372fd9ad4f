// The parts of the tree build that do not depend on the leaf data: the centre of a group of boxes
// and the in-place four-way split. The incremental restructure splits its own item lists with the
// same routine, hence the second index type.
#include "quillet2d/partitioning/qbvh.hpp"

#include <string>
#include <utility>

namespace quillet2d {

namespace qbvh_detail {

void index_out_of_range(const char* what) { platform::fatal(std::string(what) + " out of range"); }

}  // namespace qbvh_detail

namespace {

template <typename Index>
const Aabb& box_at(std::span<const Aabb> boxes, Index i) {
  if (i >= boxes.size()) qbvh_detail::index_out_of_range("Qbvh split: box index");
  return boxes[i];
}

// Moves the indices whose box centre lies beyond `split` on `axis` to the back. Each step looks at
// the element under the cursor; a swapped-in element is looked at by the next step. Returns the
// size of the front part, or half the list when one side would be empty.
template <typename Index>
std::size_t partition(std::span<Index> indices, std::span<const Aabb> boxes, int axis, float split) {
  const std::size_t n = indices.size();
  std::size_t b = 0;
  std::size_t e = n;
  for (std::size_t step = 0; step < n; ++step) {
    const Point2 center = box_at(boxes, indices[b]).center();
    if (center[axis] > split) {
      std::swap(indices[b], indices[e - 1]);
      --e;
    } else {
      ++b;
    }
  }
  if (b == 0 || b == n) b = n / 2;
  return b;
}

}  // namespace

template <typename Index>
std::array<std::span<Index>, 4> split_four_ways(std::span<Index> indices, std::span<const Aabb> boxes, Point2 c) {
  const std::size_t mid = partition(indices, boxes, 0, c.x);
  std::span<Index> left = indices.first(mid);
  std::span<Index> right = indices.subspan(mid);
  const std::size_t left_mid = partition(left, boxes, 1, c.y);
  const std::size_t right_mid = partition(right, boxes, 1, c.y);
  return {left.first(left_mid), left.subspan(left_mid), right.first(right_mid), right.subspan(right_mid)};
}

template <typename Index>
Point2 mean_box_center(std::span<const Index> indices, std::span<const Aabb> boxes) {
  const float inv = 1.0f / static_cast<float>(indices.size());
  Point2 c{0.0f, 0.0f};
  for (const Index i : indices) {
    const Aabb& b = box_at(boxes, i);
    c.x = c.x + ((b.maxs.x + b.mins.x) * 0.5f) * inv;
    c.y = c.y + ((b.maxs.y + b.mins.y) * 0.5f) * inv;
  }
  return c;
}

template std::array<std::span<uint32_t>, 4> split_four_ways<uint32_t>(std::span<uint32_t>, std::span<const Aabb>,
                                                                      Point2);
template std::array<std::span<std::size_t>, 4> split_four_ways<std::size_t>(std::span<std::size_t>,
                                                                            std::span<const Aabb>, Point2);
template Point2 mean_box_center<uint32_t>(std::span<const uint32_t>, std::span<const Aabb>);
template Point2 mean_box_center<std::size_t>(std::span<const std::size_t>, std::span<const Aabb>);

}  // namespace quillet2d

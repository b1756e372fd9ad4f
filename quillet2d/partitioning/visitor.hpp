// What a tree walk's visitor answers for one node: which lanes to open, at what cost, with what
// leaf results, or that the walk should stop.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "quillet2d/partitioning/aabb4.hpp"

namespace quillet2d {

// Answer of a depth-first visitor. The mask is ignored on a leaf node.
struct VisitStatus {
  enum class Kind : uint8_t { Continue, Stop };

  Kind kind = Kind::Continue;
  Mask4 mask{};

  static constexpr VisitStatus continue_with(Mask4 mask) { return {Kind::Continue, mask}; }
  static constexpr VisitStatus stop() { return {Kind::Stop, {}}; }
  constexpr bool is_stop() const { return kind == Kind::Stop; }
};

// Answer of a best-first visitor with result type R. On an inner node the weights are the costs
// of the masked children; on a leaf node each masked lane with a result competes with the best
// found so far at its weight.
template <typename R>
struct BestFirstVisitStatus {
  enum class Kind : uint8_t { Continue, Stop };

  Kind kind = Kind::Continue;
  Lanes4 weights{};
  Mask4 mask{};
  std::array<std::optional<R>, 4> results{};
  // Only meaningful with Stop.
  std::optional<R> stop_result;

  static BestFirstVisitStatus continue_with(const Lanes4& weights, const Mask4& mask,
                                            std::array<std::optional<R>, 4> results = {}) {
    return {Kind::Continue, weights, mask, std::move(results), std::nullopt};
  }
  static BestFirstVisitStatus stop(std::optional<R> result) {
    return {Kind::Stop, {}, {}, {}, std::move(result)};
  }
  bool is_stop() const { return kind == Kind::Stop; }
};

}  // namespace quillet2d

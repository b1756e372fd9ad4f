// Conversion of a level from its message form to simulation units, and level reading.
#include "gameplay_sim/level.hpp"

#include "gameplay_sim/level/messages/encoders/zel.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"
#include "platform/dmath/dmath.hpp"

namespace gameplay_sim {

namespace {

// The float nearest to pi / 180.
constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

float length_from_msg(int64_t thousandths) { return static_cast<float>(thousandths) / 1000.0f; }

float radians_from_msg(int64_t thousandths_of_degree) {
  const float degrees = static_cast<float>(thousandths_of_degree) / 1000.0f;
  return degrees * kRadiansPerDegree;
}

LevelPoint point_from_msg(const Vector2dMsg& msg) {
  return LevelPoint{length_from_msg(msg.x.value), length_from_msg(msg.y.value)};
}

Iso2d iso_from_msg(const Iso2dMsg& msg) {
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(radians_from_msg(msg.r.value));
  const LevelPoint t = point_from_msg(msg.t);
  return Iso2d{sc.cos, sc.sin, t.x, t.y};
}

std::vector<LevelPoint> LevelItem::points_from_msg(const std::vector<Vector2dMsg>& msg) {
  std::vector<LevelPoint> out;
  out.reserve(msg.size());
  for (const Vector2dMsg& p : msg) out.push_back(point_from_msg(p));
  return out;
}

std::vector<SegmentIndices> LevelItem::segments_from_msg(const std::vector<SegmentIndicesMsg>& msg) {
  std::vector<SegmentIndices> out;
  out.reserve(msg.size());
  for (const SegmentIndicesMsg& s : msg) {
    out.emplace_back(static_cast<uint32_t>(static_cast<uint64_t>(s.a)), static_cast<uint32_t>(static_cast<uint64_t>(s.b)));
  }
  return out;
}

LevelItem::Platform LevelItem::platform_from_msg(const PlatformMsg& msg) {
  return Platform{points_from_msg(msg.points), segments_from_msg(msg.indices), points_from_msg(msg.visual_shape)};
}

LevelItem LevelItem::from_msg(LevelItemMsg msg) {
  return std::visit(
      [](const auto& item) -> LevelItem {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, LevelItemMsg::BoxPlatform>) {
          const BoxPlatformMsg& box = item.payload;
          return {BoxPlatform{iso_from_msg(box.iso), length_from_msg(box.size.hw.value),
                              length_from_msg(box.size.hh.value)}};
        } else if constexpr (std::is_same_v<T, LevelItemMsg::Platform>) {
          return {platform_from_msg(item.payload)};
        } else if constexpr (std::is_same_v<T, LevelItemMsg::Crystal>) {
          return {Crystal{point_from_msg(item.payload)}};
        } else if constexpr (std::is_same_v<T, LevelItemMsg::Trap>) {
          return {Trap{point_from_msg(item.payload)}};
        } else {
          static_assert(std::is_same_v<T, LevelItemMsg::LevelExit>);
          return {LevelExit{point_from_msg(item.payload)}};
        }
      },
      msg.value);
}

Level Level::from_msg(LevelMsg msg) {
  Level level;
  level.id = std::move(msg.id);
  level.name = std::move(msg.name);
  level.rocket = iso_from_msg(msg.rocket);
  level.items.reserve(msg.items.size());
  for (LevelItemMsg& item : msg.items) level.items.push_back(LevelItem::from_msg(std::move(item)));
  return level;
}

std::optional<Level> level_from_json(std::string_view text) {
  std::optional<LevelMsg> msg;
  {
    // The context (parsed tree, registries) is released before the conversion.
    const auto ctx = level::messages::value_type::context_from_text(text);
    msg = level::messages::zel::decode_context(ctx);
  }
  if (!msg) return std::nullopt;
  return Level::from_msg(std::move(*msg));
}

}  // namespace gameplay_sim

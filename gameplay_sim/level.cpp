// Conversion of a level from its message form to simulation units, level reading, and the range
// check of the stored values.
#include "gameplay_sim/level.hpp"

#include <string>
#include <type_traits>

#include "gameplay_sim/level/messages/encoders/zel.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"
#include "platform/dmath/dmath.hpp"

namespace gameplay_sim {

namespace {

// The float nearest to pi / 180.
constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

// The conversion to float rounds first once the integer passes 2^24, and the division then rounds
// again: 16777217 becomes 16777216.0f before it is divided, while 1500 gives exactly 1.5f.
// Multiplying by 0.001f instead would change some result bits.
float length_from_msg(int64_t thousandths) { return static_cast<float>(thousandths) / 1000.0f; }

float radians_from_msg(int64_t thousandths_of_degree) {
  // Degrees are rounded to a float before the factor is applied, so 90000 goes through 90.0f to
  // about 1.5708f. Folding the two steps into one constant could change the last bit, and with it
  // the sine and cosine.
  const float degrees = static_cast<float>(thousandths_of_degree) / 1000.0f;
  return degrees * kRadiansPerDegree;
}

LevelPoint point_from_msg(const Vector2dMsg& msg) {
  return LevelPoint{length_from_msg(msg.x.value), length_from_msg(msg.y.value)};
}

Iso2d iso_from_msg(const Iso2dMsg& msg) {
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(radians_from_msg(msg.r.value));
  const LevelPoint t = point_from_msg(msg.t);
  // The values fill Iso2d by position, cosine before sine. All four are floats, so a swapped pair
  // would still compile.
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
    // The casts wrap modulo 2^32 and do not fail, so 4294967301 becomes 5.
    out.emplace_back(static_cast<uint32_t>(static_cast<uint64_t>(s.a)), static_cast<uint32_t>(static_cast<uint64_t>(s.b)));
  }
  return out;
}

LevelItem::Platform LevelItem::platform_from_msg(const PlatformMsg& msg) {
  return Platform{points_from_msg(msg.points), segments_from_msg(msg.indices), points_from_msg(msg.visual_shape)};
}

LevelItem LevelItem::from_msg(LevelItemMsg msg) {
  // Each alternative maps to its namesake in simulation units. The lambda must spell out its
  // return type, because none can be deduced from the braced returns.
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
          // A new alternative in the message variant stops the build here, so it cannot be
          // converted as a level exit by falling into the last branch.
          static_assert(std::is_same_v<T, LevelItemMsg::LevelExit>);
          return {LevelExit{point_from_msg(item.payload)}};
        }
      },
      msg.value);
}

// Items keep their order and number, so index i here is the same item that level_range_problem
// calls "items.i". No range is checked during the conversion.
Level Level::from_msg(LevelMsg msg) {
  Level level;
  level.id = std::move(msg.id);
  level.name = std::move(msg.name);
  level.rocket = iso_from_msg(msg.rocket);
  level.items.reserve(msg.items.size());
  for (LevelItemMsg& item : msg.items) level.items.push_back(LevelItem::from_msg(std::move(item)));
  return level;
}

std::optional<LevelMsg> level_msg_from_json(std::string_view text) {
  // The context (parsed tree, registries) is released before any conversion.
  const auto ctx = level::messages::value_type::context_from_text(text);
  return level::messages::zel::decode_context(ctx);
}

// The message form is not handed back, so a caller that also wants level_range_problem has to call
// level_msg_from_json, check the result and then convert it with Level::from_msg.
std::optional<Level> level_from_json(std::string_view text) {
  std::optional<LevelMsg> msg = level_msg_from_json(text);
  if (!msg) return std::nullopt;
  return Level::from_msg(std::move(*msg));
}

namespace {

// n thousandths written exactly as a decimal with three places: 430000000000 -> "430000000.000".
std::string thousandths_text(int64_t n) {
  // Negating as unsigned keeps the smallest int64_t well defined, since its magnitude,
  // 9223372036854775808, does not fit in int64_t.
  const uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string fraction = std::to_string(magnitude % 1000);
  // The sign comes from n because the whole part can be zero: -5 is written "-0.005".
  std::string text = n < 0 ? "-" : "";
  text += std::to_string(magnitude / 1000);
  text += '.';
  // Leading zeros restore the places that to_string drops: 1005 has the fraction "5", which is
  // padded to give "1.005".
  text.append(3 - fraction.size(), '0');
  text += fraction;
  return text;
}

// Collects at most one message. Once problem is set, further calls leave it alone, so the order of
// the calls decides which value is reported.
struct RangeCheck {
  std::optional<std::string> problem;

  // Records the first value outside [lo, hi]; later ones are not looked at.
  void value(const std::string& path, std::string_view kind, int64_t v, int64_t lo, int64_t hi,
             std::string_view unit) {
    // Both bounds are inclusive: 10000000 passes as a coordinate and 10000001 does not.
    if (problem || (v >= lo && v <= hi)) return;
    // An empty kind drops the parentheses, as for the rocket: "rocket.t.x is 10000.001 m, outside
    // -10000 to 10000 m". The bounds are printed by whole division, so they need to be multiples
    // of 1000 to appear exactly.
    problem = path + (kind.empty() ? "" : " (" + std::string(kind) + ")") + " is " + thousandths_text(v) + " " +
              std::string(unit) + ", outside " + std::to_string(lo / 1000) + " to " + std::to_string(hi / 1000) +
              " " + std::string(unit);
  }
  void point(const std::string& path, std::string_view kind, const Vector2dMsg& p) {
    value(path + ".x", kind, p.x.value, -kMaxLevelCoordinate, kMaxLevelCoordinate, "m");
    value(path + ".y", kind, p.y.value, -kMaxLevelCoordinate, kMaxLevelCoordinate, "m");
  }
  void pose(const std::string& path, std::string_view kind, const Iso2dMsg& iso) {
    point(path + ".t", kind, iso.t);
    value(path + ".r", kind, iso.r.value, -kMaxLevelAngle, kMaxLevelAngle, "degrees");
  }
  void points(const std::string& path, std::string_view kind, const std::vector<Vector2dMsg>& ps) {
    // Stopping at the first problem also saves building path strings for the points after it.
    for (std::size_t i = 0; i < ps.size() && !problem; ++i) point(path + "." + std::to_string(i), kind, ps[i]);
  }
};

}  // namespace

// Compares the stored integers before any float rounding, the rocket first and then the items in
// order. Segment indices are not measurements and are not looked at.
std::optional<std::string> level_range_problem(const LevelMsg& level) {
  RangeCheck check;
  check.pose("rocket", "", level.rocket);
  for (std::size_t i = 0; i < level.items.size() && !check.problem; ++i) {
    const std::string path = "items." + std::to_string(i);
    std::visit(
        [&](const auto& item) {
          using T = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<T, LevelItemMsg::BoxPlatform>) {
            check.pose(path + ".iso", "box-platform", item.payload.iso);
            // Zero is accepted as a half extent, but -1 is reported as "-0.001 m, outside 0 to
            // 10000 m".
            check.value(path + ".size.hw", "box-platform", item.payload.size.hw.value, 0, kMaxLevelHalfExtent, "m");
            check.value(path + ".size.hh", "box-platform", item.payload.size.hh.value, 0, kMaxLevelHalfExtent, "m");
          } else if constexpr (std::is_same_v<T, LevelItemMsg::Platform>) {
            check.points(path + ".points", "platform", item.payload.points);
            // The path uses the hyphenated JSON key, not the field name visual_shape, giving for
            // example "items.2.visual-shape.0.y".
            check.points(path + ".visual-shape", "platform", item.payload.visual_shape);
          } else if constexpr (std::is_same_v<T, LevelItemMsg::Crystal>) {
            check.point(path, "crystal", item.payload);
          } else if constexpr (std::is_same_v<T, LevelItemMsg::Trap>) {
            check.point(path, "trap", item.payload);
          } else {
            static_assert(std::is_same_v<T, LevelItemMsg::LevelExit>);
            check.point(path, "level-exit", item.payload);
          }
        },
        level.items[i].value);
  }
  return check.problem;
}

}  // namespace gameplay_sim

// A level in its two forms: the message form (the level JSON's records, integers in thousandths of a
// metre and of a degree, exactly as written) and the simulation form (single-precision metres and
// rotations as cosine and sine), with the one-way conversion between them and level reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gameplay_sim {

// --- message form -----------------------------------------------------------------------------

struct F1Msg {
  int64_t value = 0;  // thousandths of a metre
  bool operator==(const F1Msg&) const = default;
};

struct A1Msg {
  int64_t value = 0;  // thousandths of a degree
  bool operator==(const A1Msg&) const = default;
};

struct Vector2dMsg {
  F1Msg x;
  F1Msg y;
  bool operator==(const Vector2dMsg&) const = default;
};

struct Iso2dMsg {
  Vector2dMsg t;  // translation
  A1Msg r;        // rotation
  bool operator==(const Iso2dMsg&) const = default;
};

struct BoxSizeMsg {
  F1Msg hw;  // half width
  F1Msg hh;  // half height
  bool operator==(const BoxSizeMsg&) const = default;
};

struct BoxPlatformMsg {
  Iso2dMsg iso;
  BoxSizeMsg size;
  bool operator==(const BoxPlatformMsg&) const = default;
};

struct SegmentIndicesMsg {
  int64_t a = 0;
  int64_t b = 0;
  bool operator==(const SegmentIndicesMsg&) const = default;
};

struct PlatformMsg {
  std::vector<Vector2dMsg> points;
  std::vector<SegmentIndicesMsg> indices;
  std::vector<Vector2dMsg> visual_shape;
  bool operator==(const PlatformMsg&) const = default;
};

struct LevelItemMsg {
  struct BoxPlatform {
    BoxPlatformMsg payload;
    bool operator==(const BoxPlatform&) const = default;
  };
  struct Platform {
    PlatformMsg payload;
    bool operator==(const Platform&) const = default;
  };
  struct Crystal {
    Vector2dMsg payload;
    bool operator==(const Crystal&) const = default;
  };
  struct Trap {
    Vector2dMsg payload;
    bool operator==(const Trap&) const = default;
  };
  struct LevelExit {
    Vector2dMsg payload;
    bool operator==(const LevelExit&) const = default;
  };

  std::variant<BoxPlatform, Platform, Crystal, Trap, LevelExit> value;
  bool operator==(const LevelItemMsg&) const = default;
};

struct LevelMsg {
  std::string id;
  std::string name;
  Iso2dMsg rocket;
  std::vector<LevelItemMsg> items;
  bool operator==(const LevelMsg&) const = default;
};

// --- simulation form --------------------------------------------------------------------------

// A pose: rotation as the unit complex number cos + i*sin, translation in metres. A point (px, py)
// of the item's frame lies at (cos*px - sin*py + x, sin*px + cos*py + y) in the world.
struct Iso2d {
  float cos = 1.0f;
  float sin = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Iso2d&) const = default;
};

// A point in metres.
struct LevelPoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const LevelPoint&) const = default;
};

// One segment of a platform's collision shape: from point a to point b of its points.
using SegmentIndices = std::pair<uint32_t, uint32_t>;

struct LevelItem {
  struct BoxPlatform {
    Iso2d pose;  // centre and rotation of the box
    float half_width = 0.0f;
    float half_height = 0.0f;
    bool operator==(const BoxPlatform&) const = default;
  };
  struct Platform {
    std::vector<LevelPoint> points;
    // The segments of the collision shape are exactly these pairs; nothing checks them against
    // the number of points.
    std::vector<SegmentIndices> indices;
    // Corners of the drawn polygon in order around it; the last joins the first.
    std::vector<LevelPoint> visual_shape;
    bool operator==(const Platform&) const = default;
  };
  struct Crystal {
    LevelPoint position;
    bool operator==(const Crystal&) const = default;
  };
  struct Trap {
    LevelPoint position;
    bool operator==(const Trap&) const = default;
  };
  struct LevelExit {
    LevelPoint position;
    bool operator==(const LevelExit&) const = default;
  };

  std::variant<BoxPlatform, Platform, Crystal, Trap, LevelExit> value;
  bool operator==(const LevelItem&) const = default;

  static LevelItem from_msg(LevelItemMsg msg);
  static Platform platform_from_msg(const PlatformMsg& msg);
  static std::vector<LevelPoint> points_from_msg(const std::vector<Vector2dMsg>& msg);
  // Each index keeps its low 32 bits, read unsigned: -1 becomes 4294967295, 2^32 becomes 0.
  static std::vector<SegmentIndices> segments_from_msg(const std::vector<SegmentIndicesMsg>& msg);
};

struct Level {
  std::string id;    // key in the level set, the saved-script key and server requests
  std::string name;  // shown in the level list
  Iso2d rocket;      // the rocket's start pose
  std::vector<LevelItem> items;
  bool operator==(const Level&) const = default;

  // Consumes the message form; the texts move into the level.
  static Level from_msg(LevelMsg msg);
};

// --- unit conversion, each step a single-precision operation in this order --------------------

// Thousandths of a metre to metres: the integer to the nearest float, then divided by 1000.
float length_from_msg(int64_t thousandths);
// Thousandths of a degree to radians: degrees as above, then times 0.017453292f.
float radians_from_msg(int64_t thousandths_of_degree);
LevelPoint point_from_msg(const Vector2dMsg& msg);
// The rotation goes through the software sin/cos, so it has the same bits everywhere; whole turns
// are not removed first.
Iso2d iso_from_msg(const Iso2dMsg& msg);

// --- reading ----------------------------------------------------------------------------------

// The level a level JSON text holds, or nothing when the text is not a level. No detail is given;
// a caller that needs reasons validates the text.
std::optional<Level> level_from_json(std::string_view text);

// The message form a level JSON text holds, or nothing when the text is not a level;
// level_from_json is this followed by Level::from_msg.
std::optional<LevelMsg> level_msg_from_json(std::string_view text);

// --- range of the stored values ---------------------------------------------------------------
//
// The schema takes any 64-bit integer, but the simulation works in single precision: a stored value
// converts exactly only up to 2^24 (16 777.216 m or degrees), the float grid coarsens with distance
// (1 mm at 10 km), and the broad phase's cell keys stop covering the rocket's smallest colliders at
// about 4.3e8 m, where the program stops. Level texts from outside are held to these bounds, far
// inside all three; the built-in levels stay within 35 m and one turn.

// Every coordinate (rocket, box centres, platform and outline points, crystals, traps, exits):
// within -10 km to 10 km, in thousandths of a metre.
inline constexpr int64_t kMaxLevelCoordinate = 10'000'000;
// Box half widths and half heights: 0 to 10 km. A negative one is refused (level_problem names it).
inline constexpr int64_t kMaxLevelHalfExtent = 10'000'000;
// Every angle: within -10000 to 10000 degrees, in thousandths of a degree.
inline constexpr int64_t kMaxLevelAngle = 10'000'000;

// The first stored value outside those bounds, as "<path> (<item kind>) is <value>, outside
// <range>" with the path in the JSON's names (e.g. "items.3.x (trap) is 430000000.000 m, outside
// -10000 to 10000 m"), or nothing when every value is within them.
std::optional<std::string> level_range_problem(const LevelMsg& level);

}  // namespace gameplay_sim

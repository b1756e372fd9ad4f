// Level family readers.
#include "gameplay_sim/level/messages/encoders/zel.hpp"

namespace gameplay_sim::level::messages::zel {

namespace {

namespace common = gameplay_sim::messages::zel;

const Record& rec(const Record& record, std::string_view name) { return common::record_property(record, name); }

// Every number of the family ends up here, coordinates and angles included. The value stays a
// whole int64_t, with no range check or scaling added.
int64_t int_prop(const Record& record, std::string_view name) {
  return decode_int(common::property(record, name));
}

// Hands back a reference into the record's own list, so the result must not outlive the record it
// came from.
const std::vector<MessageValue>& list_prop(const Record& record, std::string_view name) {
  const auto* list = common::property(record, name).get_if<MessageValue::List>();
  if (list == nullptr) common::unexpected_value_type();
  return list->values;
}

}  // namespace

// An f1 is itself a record, so a vector-2d's x lies two lookups down: "x" first, then "value"
// inside it.
F1Msg decode_f1(const Record& record) { return F1Msg{int_prop(record, "value")}; }

A1Msg decode_a1(const Record& record) { return A1Msg{int_prop(record, "value")}; }

Vector2dMsg decode_vector_2d(const Record& record) {
  F1Msg x = decode_f1(rec(record, "x"));
  F1Msg y = decode_f1(rec(record, "y"));
  return Vector2dMsg{x, y};
}

// The turn stays the plain integer of an a1; no cosine or sine is worked out while reading.
Iso2dMsg decode_iso_2d(const Record& record) {
  Vector2dMsg t = decode_vector_2d(rec(record, "t"));
  A1Msg r = decode_a1(rec(record, "r"));
  return Iso2dMsg{t, r};
}

BoxSizeMsg decode_box_size(const Record& record) {
  F1Msg hw = decode_f1(rec(record, "hw"));
  F1Msg hh = decode_f1(rec(record, "hh"));
  return BoxSizeMsg{hw, hh};
}

BoxPlatformMsg decode_box_platform(const Record& record) {
  Iso2dMsg iso = decode_iso_2d(rec(record, "iso"));
  BoxSizeMsg size = decode_box_size(rec(record, "size"));
  return BoxPlatformMsg{iso, size};
}

// The indices are taken as they come, negative ones included. Nothing here compares them with the
// number of points.
SegmentIndicesMsg decode_segment_indices(const Record& record) {
  const int64_t a = int_prop(record, "a");
  const int64_t b = int_prop(record, "b");
  return SegmentIndicesMsg{a, b};
}

PlatformMsg decode_platform(const Record& record) {
  PlatformMsg out;
  out.points = decode_vector_2d_list(list_prop(record, "points"));
  out.indices = decode_segment_indices_list(list_prop(record, "indices"));
  // Same element type as "points" but a separate list: the two lengths are not compared, and
  // swapping the names would still decode without an error.
  out.visual_shape = decode_vector_2d_list(list_prop(record, "visual-shape"));
  return out;
}

LevelMsg decode_level(const Record& record) {
  LevelMsg out;
  out.id = decode_str(common::property(record, "id"));
  out.name = decode_str(common::property(record, "name"));
  out.rocket = decode_iso_2d(rec(record, "rocket"));
  // Items are variants rather than plain records, so the shared list reader is given
  // decode_level_item to read each element.
  out.items = decode_list(common::property(record, "items"), decode_level_item);
  return out;
}

// The variant's name alone picks the item kind. Crystal, trap and level exit all carry a
// vector-2d, so their payloads could not tell them apart. The names must match the cases of
// level_item_enum letter for letter.
LevelItemMsg decode_level_item(const MessageValue& value) {
  const auto* variant = value.get_if<MessageValue::Variant>();
  if (variant == nullptr) common::unexpected_value_type();
  const std::string& name = variant->name;
  const Record& payload = variant->record;
  if (name == "box-platform") return {LevelItemMsg::BoxPlatform{decode_box_platform(payload)}};
  if (name == "platform") return {LevelItemMsg::Platform{decode_platform(payload)}};
  if (name == "crystal") return {LevelItemMsg::Crystal{decode_vector_2d(payload)}};
  if (name == "trap") return {LevelItemMsg::Trap{decode_vector_2d(payload)}};
  if (name == "level-exit") return {LevelItemMsg::LevelExit{decode_vector_2d(payload)}};
  // Reached by a name that none of the branches knows. The call ends the program, so the function
  // never runs off its end without a value.
  common::unexpected_value_type();
}

std::vector<Vector2dMsg> decode_vector_2d_list(const std::vector<MessageValue>& values) {
  std::vector<Vector2dMsg> out;
  out.reserve(values.size());
  for (const MessageValue& v : values) out.push_back(decode_vector_2d(common::expect_record(v)));
  return out;
}

std::vector<SegmentIndicesMsg> decode_segment_indices_list(const std::vector<MessageValue>& values) {
  std::vector<SegmentIndicesMsg> out;
  out.reserve(values.size());
  for (const MessageValue& v : values) out.push_back(decode_segment_indices(common::expect_record(v)));
  return out;
}

// Supplies only the step from root value to level; the shared decode_context decides whether there
// is a root to read at all.
std::optional<LevelMsg> decode_context(const DecodeContext& ctx) {
  return common::decode_context(ctx, [](const MessageValue& root) { return decode_level(common::expect_record(root)); });
}

}  // namespace gameplay_sim::level::messages::zel

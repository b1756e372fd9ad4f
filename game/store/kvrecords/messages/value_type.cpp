// Schema entries of the settings store's family.
#include "game/store/kvrecords/messages/value_type.hpp"

namespace kestrava::kvstore::kvrecords::messages::value_type {

namespace {

namespace vt = gameplay_sim::messages::value_type;

// Also used for type parameters: t("a") within tuple2 names the parameter a, not a type of its
// own.
ValueType t(const char* name) { return ValueType(name); }
ValueType some(const char* arg) { return ValueType("some", {ValueType(arg)}); }
ValueType tuple2(const char* a, const char* b) { return ValueType("tuple2", {ValueType(a), ValueType(b)}); }

// Only the family's own enums; the built-in ones are added where needed.
std::vector<EnumType> own_enums() {
  // These names and payload types must agree with the strings in the encoders and typed readers.
  // Renaming a variant would leave texts already stored under the old name undecodable.
  return {
      {"key-combination",
       {},
       {{"press", some("trigger-input")},
        {"release", some("key-input")},
        {"hold", some("key-input")},
        {"hold-press", tuple2("key-input", "trigger-input")},
        {"hold-hold", tuple2("key-input", "key-input")}}},
      {"trigger-input", {}, {{"key", some("key-input")}, {"scroll", some("direction")}}},
      {"key-input", {}, {{"keyboard", some("str")}, {"mouse", some("str")}}},
      {"direction", {}, {{"positive", t("none")}, {"negative", t("none")}}},
  };
}

}  // namespace

std::vector<RecordType> records() {
  // tuple2 is generic: with the arguments key-input and trigger-input, its property "a" is a
  // key-input and "b" a trigger-input. The property names happen to equal the parameter names.
  std::vector<RecordType> out = {
      {"tuple2", {"a", "b"}, {{"a", t("a")}, {"b", t("b")}}},
      {"action-conf", {}, {{"action", t("str")}, {"comb", t("key-combination")}}},
  };
  // none and some<t>.
  for (RecordType& r : vt::builtin_records()) out.push_back(std::move(r));
  return out;
}

std::vector<EnumType> enums() {
  std::vector<EnumType> out = own_enums();
  for (EnumType& e : vt::builtin_enums()) out.push_back(std::move(e));
  return out;
}

std::vector<VariantRecord> variant_records() {
  // The map must hold the built-in records too, because payloads such as some<key-input> and none
  // are looked up in it.
  const auto record_map = vt::record_map(records());
  std::vector<VariantRecord> out;
  for (const EnumType& e : enums()) {
    for (VariantRecord& v : vt::variant_records(e, record_map)) out.push_back(std::move(v));
  }
  return out;
}

// All three maps derive from records() and enums(), so a type added there reaches the variant
// payloads without another list to update.
TypeRegistry registry() {
  return TypeRegistry{vt::record_map(records()), vt::enum_map(enums()), vt::variant_map(variant_records())};
}

ValueType bindings_type() { return ValueType("list", {ValueType("action-conf")}); }
ValueType str_type() { return ValueType("str"); }

// One registry serves both roots; only the root type decides whether the text must be a binding
// list or a single string.
DecodeContext context_from_text(std::string_view text, ValueType root) {
  return DecodeContext::from_text(text, std::move(root), registry());
}

}  // namespace kestrava::kvstore::kvrecords::messages::value_type

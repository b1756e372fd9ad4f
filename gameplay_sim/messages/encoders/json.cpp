// JSON reading, decoding, encoding and validation for message values.
#include "gameplay_sim/messages/encoders/json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/fatal.hpp"

namespace gameplay_sim::messages::json {

namespace {

using value_t = JsonValue::value_t;

// Builds the tree from parser events so that nesting depth can be refused as soon as it is
// exceeded, before any of the deeper text is looked at.
class TreeBuilder {
 public:
  explicit TreeBuilder(const ReadLimits& limits) : limits_(limits) {}

  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return put(JsonValue(nullptr)); }
  bool boolean(bool v) { return put(JsonValue(v)); }
  bool number_integer(number_integer_t v) { return put(JsonValue(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(JsonValue(v)); }
  // Only the parsed double is kept. The number's source text, which the parser passes alongside,
  // is dropped, so 1.50 and 1.5 give the same tree.
  bool number_float(number_float_t v, const string_t&) { return put(JsonValue(v)); }
  bool string(string_t& v) { return put(JsonValue(std::move(v))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(JsonValue::object()); }
  bool key(string_t& k) {
    // A repeated key counts each time it appears. With container_items at 2, {"a":1,"a":2,"a":3}
    // is refused at the third key although the object holds a single member.
    if (++counts_.back() > limits_.container_items) return false;
    // operator[] keeps the existing slot for a repeated key, so the last occurrence wins.
    slot_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() {
    // Both stacks shrink together, since counts_.back() must belong to the container at
    // stack_.back(). The finished container stays in the tree; only the pointer to it goes.
    stack_.pop_back();
    counts_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(JsonValue::array()); }
  bool end_array() {
    stack_.pop_back();
    counts_.pop_back();
    return true;
  }
  // Returning false makes sax_parse report failure, so malformed text ends as an empty result from
  // parse_text and not as an exception.
  bool parse_error(std::size_t, const std::string&, const JsonValue::exception&) { return false; }

  // Moves the tree out, so it is good for one call, after a parse that succeeded.
  JsonValue take() { return std::move(root_); }

 private:
  // Places a value where the parser stands and returns where it ended up.
  JsonValue* place(JsonValue&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue& top = *stack_.back();
    // Appending may move the array's earlier elements, yet no pointer in stack_ is left dangling:
    // an array grows only while it is the innermost open container, when its earlier children are
    // already closed and popped. In [[1],[2]] the first inner array has left the stack before the
    // second is appended.
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  // Counts the value against the limits before it is built; an object's member was counted at its key.
  bool admit() {
    // Containers count as well as scalars: with values at 3, [1,2] just fits (the array and two
    // numbers), while [1,2,3] is refused at its last element.
    if (++values_ > limits_.values) return false;
    // The order of the tests matters: counts_ may be touched only when a container is open, and
    // only for an array, or object members would be counted twice.
    if (!stack_.empty() && stack_.back()->is_array() && ++counts_.back() > limits_.container_items) return false;
    return true;
  }
  bool put(JsonValue&& v) {
    if (!admit()) return false;
    place(std::move(v));
    return true;
  }
  bool open(JsonValue&& container) {
    // The depth test compares the containers already open, so a depth of 1 takes [1] and refuses
    // [[1]], and a depth of 0 still takes a bare scalar. admit() has to run before the push,
    // because the new container counts as an item of the one around it.
    if (stack_.size() >= limits_.depth || !admit()) return false;
    stack_.push_back(place(std::move(container)));
    counts_.push_back(0);
    return true;
  }

  ReadLimits limits_;
  size_t values_ = 0;
  // Items seen so far in each open container.
  std::vector<size_t> counts_;
  // Owns the whole tree. stack_ and slot_ point into it, so the builder must stay where it is
  // while a parse runs.
  JsonValue root_;
  std::vector<JsonValue*> stack_;
  // The member whose key was read last and whose value comes next. Set by key() and used by
  // place(). In {"a":{"b":1}} the inner object is placed in slot "a" and its address pushed before
  // key "b" aims slot_ elsewhere, so one pointer is enough for any nesting.
  JsonValue* slot_ = nullptr;
};

constexpr int64_t kIntMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int64_t>::min();

// Turns a whole-valued double into an integer, clamping to the int64 range. 3.0 gives 3, 3.5 gives
// nothing and 1e19 gives kIntMax. Infinity is caught by the first test because infinity minus
// infinity is NaN, which differs from 0.0.
std::optional<int64_t> int_from_float(double x) {
  if (x - std::trunc(x) != 0.0) return std::nullopt;  // fractions, NaN and infinities
  // The bounds are written as doubles because kIntMax itself has no exact double; the nearest is
  // 2^63, one above it. Both tests must precede the cast, which is undefined for values out of
  // range. -2^63 passes them and converts exactly.
  if (x >= 9223372036854775808.0) return kIntMax;
  if (x < -9223372036854775808.0) return kIntMin;
  return static_cast<int64_t>(x);
}

std::optional<int64_t> decode_int_json(const JsonValue& j) {
  switch (j.type()) {
    case value_t::number_unsigned: {
      const uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(kIntMax)) return static_cast<int64_t>(u);
      // Values here exceed kIntMax, and as doubles they are at least 2^63, so the result is
      // kIntMax: 9223372036854775808 decodes to 9223372036854775807.
      return int_from_float(static_cast<double>(u));
    }
    case value_t::number_integer:
      return j.get<int64_t>();
    case value_t::number_float:
      return int_from_float(j.get<double>());
    default:
      return std::nullopt;
  }
}

// Accepts integers as well as floats; those beyond 2^53 may be rounded to the nearest double. The
// three strings mirror what to_json_tree writes for non-finite values and must match exactly, so
// "inf" without a sign is refused.
std::optional<double> decode_float_json(const JsonValue& j) {
  switch (j.type()) {
    case value_t::number_unsigned:
      return static_cast<double>(j.get<uint64_t>());
    case value_t::number_integer:
      return static_cast<double>(j.get<int64_t>());
    case value_t::number_float:
      return j.get<double>();
    case value_t::string: {
      const std::string& s = j.get_ref<const std::string&>();
      // A fixed bit pattern, so a decoded NaN has the same sign and payload wherever it is read.
      if (s == "nan") return std::bit_cast<double>(uint64_t{0x7FF8000000000000});
      if (s == "+inf") return std::numeric_limits<double>::infinity();
      if (s == "-inf") return -std::numeric_limits<double>::infinity();
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

MessageValue::Record empty_record(const char* name) { return MessageValue::Record{ValueType(name), {}}; }

// An unknown name here means the type and the registry disagree, not that the input is bad, hence
// the fatal stop in place of an empty result. The reference points into the registry.
const RecordType& record_schema(const DecodeContext& ctx, const ValueType& type) {
  auto it = ctx.registry.records.find(type.name);
  if (it == ctx.registry.records.end()) platform::fatal("incorrect value type name");
  return it->second;
}

// The registry needs an entry for "option" too, because an option directly inside an option is
// handled as a tagged variant and looked up here by that name.
const std::map<std::string, VariantRecord, std::less<>>& variants_of(const DecodeContext& ctx,
                                                                      const ValueType& type) {
  auto it = ctx.registry.variants.find(type.name);
  if (it == ctx.registry.variants.end()) platform::fatal("enum without variant records");
  return it->second;
}

// --- writing -----------------------------------------------------------------------------------

void write_string(const std::string& s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : s) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, and if
    // tested as such would fall under the control-character check below.
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

template <class Int>
void write_integer(Int v, std::string& out) {
  // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
  // characters, so to_chars cannot run out of room and its error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Shortest round-trip digits; positional notation from 1e-5 up to 1e16 (keeping ".0" on integral
// values), otherwise digits with an exponent ("1e16", "1.5e-7").
void write_float(double x, std::string& out) {
  // Zero lies below the positional range and would otherwise come out as "0e0". signbit is needed
  // because -0.0 == 0.0 holds. The rest of the function needs a finite x, since "nan" or "inf" has
  // no exponent to split off; to_json_tree turns those into strings first.
  if (x == 0.0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Scientific form gives the shortest digits in one fixed shape to take apart: 1234.5 becomes
  // "1.2345e+03", hence digits "12345" and exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const double ax = std::fabs(x);
  if (ax >= 1e-5 && ax < 1e16) {
    if (exponent >= 0) {
      // The integral part has exponent + 1 digits. For 1234.5 that is 4, splitting "12345" into
      // "1234.5"; for 1500.0 the digits "15" are padded with two zeros to "1500.0". The ".0" makes
      // the number read back as a float and not as an integer.
      const size_t int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      // One zero fewer than the negative exponent: 0.00012 is 1.2e-04, so three zeros go before
      // "12".
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  // Written as a plain integer, the exponent loses the plus sign and zero padding of to_chars:
  // "1.5e-07" becomes "1.5e-7".
  write_integer(exponent, out);
}

// Recurses once per nesting level and emits no white space. Object members come out in the tree's
// own iteration order; nothing is sorted here.
void write_tree(const JsonValue& j, std::string& out) {
  switch (j.type()) {
    case value_t::null: out += "null"; break;
    case value_t::boolean: out += j.get<bool>() ? "true" : "false"; break;
    case value_t::number_unsigned: write_integer(j.get<uint64_t>(), out); break;
    case value_t::number_integer: write_integer(j.get<int64_t>(), out); break;
    case value_t::number_float: write_float(j.get<double>(), out); break;
    case value_t::string: write_string(j.get_ref<const std::string&>(), out); break;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : j) {
        if (!first) out += ',';
        first = false;
        write_tree(item, out);
      }
      out += ']';
      break;
    }
    case value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(it.key(), out);
        out += ':';
        write_tree(it.value(), out);
      }
      out += '}';
      break;
    }
    case value_t::binary:
    case value_t::discarded:
      // The framework never builds these.
      platform::fatal("unexpected json value kind");
  }
}

// --- validation helpers --------------------------------------------------------------------------

void add_error(const Path& path, std::string_view message, std::vector<std::string>& errors) {
  errors.push_back(error_text(path, message));
}

// Appends a segment for the duration of one check.
struct PathSegment {
  // The path is one vector shared by the whole walk. Popping in the destructor restores it on
  // early returns too, so a sibling never inherits a stale segment.
  PathSegment(Path& path, std::string segment) : path_(path) { path_.push_back(std::move(segment)); }
  ~PathSegment() { path_.pop_back(); }
  // A copy would pop the same segment a second time.
  PathSegment(const PathSegment&) = delete;
  PathSegment& operator=(const PathSegment&) = delete;
  Path& path_;
};

}  // namespace

std::optional<JsonValue> parse_text(std::string_view text, const ReadLimits& limits) {
  // The reader would skip a byte-order mark; only white space may stand before the value.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // The reader takes a zero byte for the end of the input, which would let anything after it
  // through; a zero byte is never valid JSON anywhere.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  TreeBuilder builder(limits);
  // Any handler that returns false stops the parse, so a syntax error and an exceeded limit look
  // the same to the caller. The strict flag refuses text after the value, and comments count as
  // syntax errors.
  const bool ok = JsonValue::sax_parse(text.begin(), text.end(), &builder, JsonValue::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return builder.take();
}

// --- decoding ---------------------------------------------------------------------------------

std::optional<MessageValue> decode_value(const DecodeContext& ctx, const JsonValue& json, const ValueType& type) {
  const std::string& name = type.name;
  if (name == "str") {
    if (!json.is_string()) return std::nullopt;
    return MessageValue::Str{json.get_ref<const std::string&>()};
  }
  if (name == "int") {
    auto v = decode_int_json(json);
    if (!v) return std::nullopt;
    return MessageValue::Int{*v};
  }
  if (name == "float") {
    auto v = decode_float_json(json);
    if (!v) return std::nullopt;
    return MessageValue::Float{*v};
  }
  if (name == "bool") {
    if (!json.is_boolean()) return std::nullopt;
    return MessageValue::Bool{json.get<bool>()};
  }
  if (name == "list") return decode_list(ctx, json, type);
  if (name == "option") {
    // With an option inside an option, a bare null could mean an outer none or an outer some
    // holding none. Such types therefore use the tagged object form, and null is refused.
    if (type.first_param().name == "option") {
      if (!json.is_object()) return std::nullopt;
      return decode_variant(ctx, json, type);
    }
    return decode_option(ctx, json, type);
  }
  // This test comes before the registry lookup, so an unknown type name is fatal only when the
  // JSON is an object; other JSON just fails to fit.
  if (!json.is_object()) return std::nullopt;
  if (ctx.registry.records.contains(name)) return decode_record(ctx, json, type);
  if (ctx.registry.enums.contains(name)) return decode_variant(ctx, json, type);
  platform::fatal("incorrect value type name");
}

// One item that does not fit refuses the whole list. An empty array gives an empty list that still
// carries its full type.
std::optional<MessageValue> decode_list(const DecodeContext& ctx, const JsonValue& json, const ValueType& type) {
  const ValueType& item_type = type.first_param();
  if (!json.is_array()) return std::nullopt;
  MessageValue::List list{{}, type};
  list.values.reserve(json.size());
  for (const JsonValue& item : json) {
    auto v = decode_value(ctx, item, item_type);
    if (!v) return std::nullopt;
    list.values.push_back(std::move(*v));
  }
  return list;
}

std::optional<MessageValue> decode_option(const DecodeContext& ctx, const JsonValue& json, const ValueType& type) {
  const ValueType& inner = type.first_param();
  // Null is settled before the inner type is consulted. For option<int>, null gives "none", 5
  // gives "some" with a property "value" of 5, and "x" gives no result at all.
  if (json.is_null()) return MessageValue::Variant{"none", empty_record("none"), type};
  auto v = decode_value(ctx, json, inner);
  if (!v) return std::nullopt;
  MessageValue::Record some{ValueType("some", type.params), {}};
  some.props.emplace("value", std::move(*v));
  return MessageValue::Variant{"some", std::move(some), type};
}

std::optional<MessageValue> decode_record(const DecodeContext& ctx, const JsonValue& json, const ValueType& type) {
  const RecordType schema = RecordType::instantiate(record_schema(ctx, type), type.params);
  if (!json.is_object()) return std::nullopt;
  MessageValue::Record record{type, {}};
  // The schema drives the loop, so members it does not name are ignored. decode_variant relies on
  // this, as "_t" sits among the payload's properties. A missing member refuses the record even
  // when its type is an option; null has to be written out.
  for (const Property& p : schema.props) {
    auto it = json.find(p.name);
    if (it == json.end()) return std::nullopt;
    auto v = decode_value(ctx, *it, p.type);
    if (!v) return std::nullopt;
    record.props.emplace(p.name, std::move(*v));
  }
  return record;
}

std::optional<MessageValue> decode_variant(const DecodeContext& ctx, const JsonValue& json, const ValueType& type) {
  if (!json.is_object()) return std::nullopt;
  auto tag = json.find("_t");
  if (tag == json.end() || !tag->is_string()) return std::nullopt;
  const auto& variants = variants_of(ctx, type);
  const std::string& variant_name = tag->get_ref<const std::string&>();
  auto it = variants.find(variant_name);
  if (it == variants.end()) return std::nullopt;
  const VariantRecord entry = VariantRecord::instantiate(it->second, type.params);
  // The payload is decoded from the same object that holds the tag. Its type is looked up among
  // the registry's records, so each variant's payload must be registered there as well.
  auto payload = decode_record(ctx, json, entry.payload);
  if (!payload) return std::nullopt;
  // decode_record yields only the Record alternative, so this std::get cannot throw.
  return MessageValue::Variant{variant_name, std::get<MessageValue::Record>(std::move(payload->kind)), type};
}

// --- encoding ---------------------------------------------------------------------------------

JsonValue encode_record(const MessageValue::Record& record) {
  JsonValue obj = JsonValue::object();
  for (const auto& [name, value] : record.props) obj[name] = to_json_tree(value);
  return obj;
}

JsonValue to_json_tree(const MessageValue& value) {
  return std::visit(
      [](const auto& v) -> JsonValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MessageValue::Str>) {
          return JsonValue(v.text);
        } else if constexpr (std::is_same_v<T, MessageValue::Int>) {
          // Non-negative values are stored unsigned so that the tree has the same number kinds as
          // one built by parse_text.
          if (v.value >= 0) return JsonValue(static_cast<uint64_t>(v.value));
          return JsonValue(v.value);
        } else if constexpr (std::is_same_v<T, MessageValue::Float>) {
          // JSON has no notation for these values, and write_float cannot handle them.
          // decode_float_json reads the strings back.
          if (std::isnan(v.value)) return JsonValue("nan");
          if (std::isinf(v.value)) return JsonValue(v.value > 0 ? "+inf" : "-inf");
          return JsonValue(v.value);
        } else if constexpr (std::is_same_v<T, MessageValue::Bool>) {
          return JsonValue(v.value);
        } else if constexpr (std::is_same_v<T, MessageValue::List>) {
          JsonValue arr = JsonValue::array();
          for (const MessageValue& item : v.values) arr.push_back(to_json_tree(item));
          return arr;
        } else if constexpr (std::is_same_v<T, MessageValue::Record>) {
          return encode_record(v);
        } else {
          // Makes a new kind of message value a compile error here, where it would otherwise be
          // treated as a variant.
          static_assert(std::is_same_v<T, MessageValue::Variant>);
          // The counterpart of decode_option: a plain option is written as null or as its bare
          // value, without a tag. An option of an option falls through to the tagged form.
          if (v.enum_type.name == "option" && v.enum_type.first_param().name != "option") {
            if (v.name == "none") return JsonValue(nullptr);
            const MessageValue* inner = v.record.find("value");
            if (inner == nullptr) platform::fatal("option value without \"value\"");
            return to_json_tree(*inner);
          }
          JsonValue obj = encode_record(v.record);
          // Set after the properties, so the tag replaces a payload property that happens to be
          // called "_t".
          obj["_t"] = v.name;
          return obj;
        }
      },
      value.kind);
}

std::string write_text(const JsonValue& json) {
  std::string out;
  out.reserve(128);
  write_tree(json, out);
  return out;
}

std::string encode_value(const MessageValue& value) { return write_text(to_json_tree(value)); }

// --- validation -------------------------------------------------------------------------------

std::string error_text(const Path& path, std::string_view message) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  if (!out.empty()) out += ": ";
  out += message;
  return out;
}

// Unlike decoding, which stops at the first misfit, this walks on and gathers errors from the
// whole tree. A returned list is never empty; success is the absence of a list.
std::optional<std::vector<std::string>> validate(const DecodeContext& ctx) {
  if (!ctx.json) return std::vector<std::string>{"incorrect json data"};
  std::vector<std::string> errors;
  Path path;
  validate_value(ctx, path, *ctx.json, ctx.root, errors);
  if (errors.empty()) return std::nullopt;
  return errors;
}

void validate_value(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                    std::vector<std::string>& errors) {
  // Null is dealt with before options are unwrapped, since a plain option accepts it without an
  // error while its inner type would not.
  if (json.is_null()) {
    const std::string& name = type.name;
    if (name == "option") {
      if (type.first_param().name == "option") add_error(path, "expecting object", errors);
    } else if (name == "bool") {
      add_error(path, "expecting boolean", errors);
    } else if (name == "int") {
      add_error(path, "expecting integer", errors);
    } else if (name == "float") {
      add_error(path, "expecting float", errors);
    } else if (name == "str") {
      add_error(path, "expecting string", errors);
    } else if (name == "list") {
      add_error(path, "expecting list", errors);
    } else {
      add_error(path, "expecting object", errors);
    }
    return;
  }

  // A non-null value of a plain option must fit the inner type.
  const ValueType* t = &type;
  while (t->name == "option" && t->first_param().name != "option") t = &t->first_param();
  // The unwrapping above takes at most one step: option<int> leaves "int", while
  // option<option<int>> stays "option". The "option" branch below therefore sees only the nested
  // form, which needs a tagged object.
  const std::string& name = t->name;

  if (name == "option") {
    if (json.is_object()) {
      validate_variant(ctx, path, json, *t, errors);
    } else {
      add_error(path, "expecting object", errors);
    }
  } else if (name == "bool") {
    if (!json.is_boolean()) add_error(path, "expecting boolean", errors);
  } else if (name == "int") {
    // Uses the decoder's own test, so both agree that 3.0 is an integer and 3.5 is not.
    if (!decode_int_json(json)) add_error(path, "expecting integer", errors);
  } else if (name == "float") {
    // Stricter than decode_float_json, which converts such integers: 9223372036854775808 is
    // reported here, while 9223372036854775808.0 passes because the reader holds it as a double.
    const bool too_large =
        json.type() == value_t::number_unsigned && json.get<uint64_t>() > static_cast<uint64_t>(kIntMax);
    if (too_large || !decode_float_json(json)) add_error(path, "expecting float", errors);
  } else if (name == "str") {
    if (!json.is_string()) add_error(path, "expecting string", errors);
  } else if (name == "list") {
    const ValueType& item_type = t->first_param();
    if (!json.is_array()) {
      add_error(path, "expecting list", errors);
      return;
    }
    for (size_t i = 0; i < json.size(); ++i) {
      // The index becomes part of the path for this item only, so a bad third element of "items"
      // is reported under "items.2".
      PathSegment seg(path, std::to_string(i));
      validate_value(ctx, path, json[i], item_type, errors);
    }
  } else if (!json.is_object()) {
    add_error(path, "expecting object", errors);
  } else if (ctx.registry.records.contains(name)) {
    validate_record(ctx, path, json, *t, errors);
  } else if (ctx.registry.enums.contains(name)) {
    validate_variant(ctx, path, json, *t, errors);
  } else {
    platform::fatal("incorrect value type name");
  }
}

// Does not check that json is an object; validate_value does so before calling. Members the schema
// does not name are not reported.
void validate_record(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                     std::vector<std::string>& errors) {
  const RecordType schema = RecordType::instantiate(record_schema(ctx, type), type.params);
  for (const Property& p : schema.props) {
    // Pushed before the lookup so that a missing property is reported under its own name.
    PathSegment seg(path, p.name);
    auto it = json.find(p.name);
    if (it == json.end()) {
      add_error(path, "property is missing", errors);
    } else {
      validate_value(ctx, path, *it, p.type, errors);
    }
  }
}

// A missing, non-string or unknown tag is reported under "_t" and ends the check, because without
// a known variant there is no payload schema to compare with.
void validate_variant(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                      std::vector<std::string>& errors) {
  auto tag = json.find("_t");
  if (tag == json.end()) {
    PathSegment seg(path, "_t");
    add_error(path, "variant name is missing", errors);
    return;
  }
  if (!tag->is_string()) {
    PathSegment seg(path, "_t");
    add_error(path, "expecting string with variant name", errors);
    return;
  }
  const auto& variants = variants_of(ctx, type);
  auto it = variants.find(tag->get_ref<const std::string&>());
  if (it == variants.end()) {
    PathSegment seg(path, "_t");
    add_error(path, "unknown variant name", errors);
    return;
  }
  const VariantRecord entry = VariantRecord::instantiate(it->second, type.params);
  // No segment is added for the payload, whose properties sit beside "_t" in the same object.
  validate_record(ctx, path, json, entry.payload, errors);
}

}  // namespace gameplay_sim::messages::json

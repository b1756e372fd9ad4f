// One SQL value, as a statement parameter or a result column, and the kinds in which result columns
// are read. Text and blob payloads are shared: copying a value into a query or a parameter list
// copies no bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quarn/result.hpp"

namespace quarn {

struct SqliteRawValue {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Integer {
    int64_t value = 0;
    bool operator==(const Integer&) const = default;
  };
  struct Real {
    double value = 0.0;
    bool operator==(const Real&) const = default;
  };
  struct Text {
    std::shared_ptr<std::string> text;
    bool operator==(const Text& o) const { return *text == *o.text; }
  };
  struct Blob {
    std::shared_ptr<std::vector<uint8_t>> bytes;
    bool operator==(const Blob& o) const { return *bytes == *o.bytes; }
  };

  // The index is the variant's code: 0 Null, 1 Integer, 2 Real, 3 Text, 4 Blob.
  std::variant<Null, Integer, Real, Text, Blob> kind;

  static SqliteRawValue null() { return {Null{}}; }
  static SqliteRawValue integer(int64_t v) { return {Integer{v}}; }
  static SqliteRawValue real(double v) { return {Real{v}}; }
  static SqliteRawValue text(std::string v) { return {Text{std::make_shared<std::string>(std::move(v))}}; }
  static SqliteRawValue blob(std::vector<uint8_t> v) {
    return {Blob{std::make_shared<std::vector<uint8_t>>(std::move(v))}};
  }

  bool operator==(const SqliteRawValue&) const = default;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
};

// The code is the enum's value.
enum class ColumnKind : uint8_t {
  Integer = 0,
  NullableInteger = 1,
  Real = 2,
  NullableReal = 3,
  Text = 4,
  NullableText = 5,
  Blob = 6,
  NullableBlob = 7,
};

SqliteRawValue value_from_text(std::string text);

// The text of a Text value; any other variant is the error "incorrect value in SqliteRawValue".
// A value that is the only holder of its text hands it over without a copy.
Result<std::string> text_from_value(SqliteRawValue value);

}  // namespace quarn

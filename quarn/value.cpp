// Conversions between texts and SQL values.
#include "quarn/value.hpp"

namespace quarn {

SqliteRawValue value_from_text(std::string text) { return SqliteRawValue::text(std::move(text)); }

Result<std::string> text_from_value(SqliteRawValue value) {
  auto* text = std::get_if<SqliteRawValue::Text>(&value.kind);
  if (text == nullptr || !text->text) return Error{0, "incorrect value in SqliteRawValue"};
  // We hold one reference ourselves; with no other holder nobody can observe the move.
  if (text->text.use_count() == 1) return std::move(*text->text);
  return std::string(*text->text);
}

}  // namespace quarn

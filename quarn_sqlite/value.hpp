// The SQL value of the SQLite engine and its text conversions; they are the query library's own, so
// query objects and the engine share one value type.
#pragma once

#include "quarn/value.hpp"

namespace quarn_sqlite {

using quarn::ColumnKind;
using quarn::Error;
using quarn::Result;
using quarn::SqliteRawValue;
using quarn::Status;
using quarn::text_from_value;
using quarn::value_from_text;

}  // namespace quarn_sqlite

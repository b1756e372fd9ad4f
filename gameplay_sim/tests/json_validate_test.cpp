// Validation of JSON texts against a type: every misfit with its path, in walk order.
#include <gtest/gtest.h>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "test_family.hpp"

namespace {

using namespace gameplay_sim::messages;
using test_family::T;
using Errors = std::vector<std::string>;

// Builds a decode context for the text and root type and runs the validator on it. No value means
// the text fits the type; otherwise the list holds one string per misfit, with its path in front
// unless the misfit is at the root.
std::optional<Errors> validate(std::string_view text, const ValueType& root) {
  return json::validate(test_family::context(text, root));
}

// One row of the table. An empty errors list stands for a result without a value, so the loop
// below checks the two outcomes in different ways.
struct Case {
  const char* text;
  ValueType root;
  Errors errors;  // empty: valid
};

TEST(JsonValidateTest, Table) {
  const ValueType secret = T("secret");
  // The first parameter is the payload of "ok" and the second that of "err". An "err" payload is
  // itself a variant, which is how a path such as "value._t" arises.
  const ValueType result = T("result", {T("str"), T("err")});
  // List indices become path segments. In the three-element row, element 0 is complete because
  // null fits "solution", element 1 is {} and gives four errors, and element 2 lacks just "rank".
  const ValueType ranks = T("list", {T("user-rank")});
  // Integer limits differ by target: 18446744073709551615 (2^64 - 1) fits "int" but not "float",
  // while 9223372036854775807 (2^63 - 1) fits "float". A plain option takes null or the bare
  // value. An option of an option needs the object form with "_t", so null and "x" are refused
  // there, and the inner null is accepted under "value".
  const Case cases[] = {
      {"", secret, {"incorrect json data"}},
      {"{", secret, {"incorrect json data"}},
      {"{} x", secret, {"incorrect json data"}},
      {"null", secret, {"expecting object"}},
      {"[]", secret, {"expecting object"}},
      {"{}", secret, {"id: property is missing", "password: property is missing"}},
      {R"({"id":5})", secret, {"id: expecting string", "password: property is missing"}},
      {R"({"id":"a","password":"b","more":1})", secret, {}},
      {"5", T("str"), {"expecting string"}},
      {"null", T("bool"), {"expecting boolean"}},
      {"null", T("int"), {"expecting integer"}},
      {"null", T("float"), {"expecting float"}},
      {"null", T("list", {T("int")}), {"expecting list"}},
      {"null", T("no-such-type"), {"expecting object"}},
      {R"([1,"x"])", T("list", {T("int")}), {"1: expecting integer"}},
      {"[1,2.0]", T("list", {T("int")}), {}},
      {"2.5", T("int"), {"expecting integer"}},
      {"18446744073709551615", T("int"), {}},
      {"18446744073709551615", T("float"), {"expecting float"}},
      {"9223372036854775807", T("float"), {}},
      {"7", T("float"), {}},
      {"-7", T("float"), {}},
      {"\"nan\"", T("float"), {}},
      {"\"NaN\"", T("float"), {"expecting float"}},
      {"null", T("option", {T("str")}), {}},
      {"5", T("option", {T("str")}), {"expecting string"}},
      {"null", T("option", {T("option", {T("str")})}), {"expecting object"}},
      {"\"x\"", T("option", {T("option", {T("str")})}), {"expecting object"}},
      {R"({"_t":"some","value":5})", T("option", {T("option", {T("str")})}), {"value: expecting string"}},
      {R"({"_t":"some","value":null})", T("option", {T("option", {T("str")})}), {}},
      {R"([{"rank":1}])", ranks,
       {"0.user: property is missing", "0.tick-count: property is missing", "0.solution: property is missing"}},
      {R"([{"user":"a","tick-count":1,"solution":null,"rank":1},{},{"user":"c","tick-count":3,"solution":"s"}])", ranks,
       {"1.user: property is missing", "1.tick-count: property is missing", "1.solution: property is missing",
        "1.rank: property is missing", "2.rank: property is missing"}},
      {R"({"_t":"ok"})", result, {"value: property is missing"}},
      {R"({"value":"x"})", result, {"_t: variant name is missing"}},
      {R"({"_t":7})", result, {"_t: expecting string with variant name"}},
      {R"({"_t":"maybe","value":"x"})", result, {"_t: unknown variant name"}},
      {R"({"_t":"err","value":{"_t":"oops"}})", result, {"value._t: unknown variant name"}},
      {R"({"_t":"err","value":{"_t":"message"}})", result, {"value.value: property is missing"}},
      {R"({"_t":"ok","value":"v","x":1})", result, {}},
      // A wrong kind is one error; nothing inside it is examined.
      {R"({"token":1,"request":[{"level":1}]})", T("authed", {T("solution")}),
       {"token: expecting string", "request: expecting object"}},
  };
  for (const Case& c : cases) {
    auto got = validate(c.text, c.root);
    if (c.errors.empty()) {
      EXPECT_FALSE(got.has_value()) << c.text << " -> " << (got ? got->front() : "");
    } else {
      // Fatal, because the next line dereferences the result. A row that wrongly validates
      // therefore ends the whole table.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.errors) << c.text;
    }
  }
}

TEST(JsonValidateTest, VariantNameErrorsDeepInAList) {
  // The fourth element of the list under "items".
  const auto ctx = test_family::context(R"({"items":[1,2,3,{"_t":7}]})", T("holder"));
  // The context is copied because ctx is const and its registry needs one more record before
  // validation looks up "holder".
  DecodeContext c = ctx;
  c.registry.records.emplace("holder", RecordType{"holder", {}, {{"items", T("list", {T("err")})}}});
  auto got = json::validate(c);
  ASSERT_TRUE(got.has_value());
  // Elements 0 to 2 are numbers and fail at the kind check, so their paths stop at the index.
  // Element 3 is an object, so the check goes one level further and names its "_t".
  EXPECT_EQ(*got, (Errors{"items.0: expecting object", "items.1: expecting object", "items.2: expecting object",
                          "items.3._t: expecting string with variant name"}));
}

TEST(JsonValidateTest, ErrorText) {
  // An empty path gives the bare message, without a leading colon; otherwise the segments are
  // joined with dots.
  EXPECT_EQ(json::error_text({}, "expecting object"), "expecting object");
  EXPECT_EQ(json::error_text({"above", "0", "tick-count"}, "expecting integer"), "above.0.tick-count: expecting integer");
}

using JsonValidateDeathTest = ::testing::Test;

// A bad type is a programming error and ends the process, unlike a bad text, which is reported. It
// shows once the JSON kind matches: the table's "null" against the same unknown name is an
// ordinary "expecting object", but {} gets as far as the name lookup. Likewise [1] needs the
// element type that the bare "list" lacks.
TEST_F(JsonValidateDeathTest, UnknownTypeNameForObjectStops) {
  EXPECT_DEATH(validate("{}", T("no-such-type")), "incorrect value type name");
  EXPECT_DEATH(validate("[1]", T("list")), "missing type parameter");
}

}  // namespace

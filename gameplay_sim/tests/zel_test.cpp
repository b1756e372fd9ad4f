// The shared typed layer: readers of decoded values, builders of values, and whole decoding.
#include <gtest/gtest.h>

#include "gameplay_sim/messages/encoders/zel.hpp"
#include "test_family.hpp"

namespace {

using namespace gameplay_sim::messages;
using test_family::T;

// Takes typed values through the whole path: a struct is built into a message value, encoded as
// JSON text, decoded against a type and read back into a struct. The reader and builder below
// mirror each other and use the property names of the test registry's "user-rank" record. Texts
// that fail to decode give an empty optional, whereas reading a value as the wrong kind stops the
// program, which the death tests check.
struct UserRank {
  std::string user;
  int64_t tick_count = 0;
  std::optional<std::string> solution;
  int64_t rank = 0;
  bool operator==(const UserRank&) const = default;
};

// Expects a record that holds all four properties. A missing one or one of another kind stops the
// program, so callers pass values already decoded against the type.
UserRank read_user_rank(const MessageValue& v) {
  const auto& rec = zel::expect_record(v);
  UserRank out;
  out.user = zel::decode_str(zel::property(rec, "user"));
  out.tick_count = zel::decode_int(zel::property(rec, "tick-count"));
  // The inner reader handles the value when there is one; "none" becomes an empty optional.
  out.solution = zel::decode_option(zel::property(rec, "solution"), zel::decode_str);
  out.rank = zel::decode_int(zel::property(rec, "rank"));
  return out;
}

// The counterpart of read_user_rank. The option builder is also told the inner type, which an
// empty optional could not supply from a value.
MessageValue build_user_rank(const UserRank& r) {
  return zel::record_value(
      T("user-rank"),
      {{"user", zel::to_message_value(r.user)},
       {"tick-count", zel::to_message_value(r.tick_count)},
       {"solution", zel::option_to_message_value(r.solution, T("str"),
                                                 [](const std::string& s) { return zel::to_message_value(s); })},
       {"rank", zel::to_message_value(r.rank)}});
}

auto read_ranks = [](const MessageValue& v) { return zel::decode_list(v, read_user_rank); };

TEST(ZelTest, BuildEncodeDecodeReadGivesTheRecordsBack) {
  // One rank with a solution and one without, so both forms of the option are encoded.
  const std::vector<UserRank> ranks = {{"p1", 845, "s1", 1}, {"p2", 901, std::nullopt, 2}};
  const ValueType type = T("list", {T("user-rank")});
  const std::string text = json::encode_value(zel::list_to_message_value(ranks, T("user-rank"), build_user_rank));
  // Keys come out in alphabetical order, not in the order the builder gave them. An option is
  // written as its bare value or null, with no tag.
  EXPECT_EQ(text,
            R"([{"rank":1,"solution":"s1","tick-count":845,"user":"p1"},{"rank":2,"solution":null,"tick-count":901,"user":"p2"}])");
  // Comparing an optional with a plain vector is true just when it holds an equal one, so a failed
  // decode fails here too.
  EXPECT_EQ(zel::decode_context(test_family::context(text, type), read_ranks), ranks);
}

TEST(ZelTest, DecodeContextGivesNothingForBadTexts) {
  const ValueType type = T("list", {T("user-rank")});
  // The first text is not complete JSON. The second is, but its record lacks three properties.
  EXPECT_FALSE(zel::decode_context(test_family::context("[", type), read_ranks).has_value());
  EXPECT_FALSE(zel::decode_context(test_family::context(R"([{"user":"p"}])", type), read_ranks).has_value());
  // An empty list is a success: the optional is set and the vector inside it has no elements.
  auto empty = zel::decode_context(test_family::context("[]", type), read_ranks);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ZelTest, ResultReader) {
  const ValueType type = T("result", {T("str"), T("err")});
  // Returns the variant's name. The value must be a variant, because get_if gives null for another
  // kind.
  auto read_err = [](const MessageValue& v) { return std::get_if<MessageValue::Variant>(&v.kind)->name; };
  auto read = [&](const MessageValue& v) { return zel::decode_result(v, zel::decode_str, read_err); };
  // Unlike an option, a result is written as an object with its variant name under "_t".
  auto ok = zel::decode_context(test_family::context(R"({"_t":"ok","value":"2.2408.0200"})", type), read);
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(ok->is_ok());
  EXPECT_EQ(ok->ok_value(), "2.2408.0200");
  // The inner variant has an empty payload, so it carries no "value" key.
  auto err = zel::decode_context(test_family::context(R"({"_t":"err","value":{"_t":"unauthorized"}})", type), read);
  ASSERT_TRUE(err.has_value());
  ASSERT_FALSE(err->is_ok());
  EXPECT_EQ(err->err_value(), "unauthorized");
}

using ZelDeathTest = ::testing::Test;

// Each call gets a well-built value of the wrong shape, and the message is the same throughout.
// EXPECT_DEATH runs its statement in a child process, so the later checks still run.
TEST_F(ZelDeathTest, MismatchedValuesStop) {
  const MessageValue str = zel::to_message_value("x");
  const MessageValue integer = zel::to_message_value(int64_t{1});
  EXPECT_DEATH(zel::decode_int(str), "unexpected value type");
  EXPECT_DEATH(zel::decode_str(integer), "unexpected value type");
  EXPECT_DEATH(zel::decode_bool(str), "unexpected value type");
  EXPECT_DEATH(zel::decode_list(str, zel::decode_str), "unexpected value type");
  EXPECT_DEATH(zel::expect_record(str), "unexpected value type");
  // The record itself is accepted; looking up a property it does not have is what stops.
  EXPECT_DEATH(zel::property(zel::expect_record(zel::record_value(T("r"), {})), "x"), "unexpected value type");
  // Options: another kind, another enum, another variant, a missing "value".
  EXPECT_DEATH(zel::decode_option(str, zel::decode_str), "unexpected value type");
  EXPECT_DEATH(zel::decode_option(zel::variant_value("some", T("some", {T("str")}), {{"value", str}}, T("result")),
                                  zel::decode_str),
               "unexpected value type");
  EXPECT_DEATH(zel::decode_option(zel::variant_value("maybe", T("none"), {}, T("option", {T("str")})), zel::decode_str),
               "unexpected value type");
  EXPECT_DEATH(zel::decode_option(zel::variant_value("some", T("some", {T("str")}), {}, T("option", {T("str")})),
                                  zel::decode_str),
               "unexpected value type");
  // "none" is neither of the two variants a result can have, even though the enum type is right.
  EXPECT_DEATH(zel::decode_result(zel::variant_value("none", T("none"), {}, T("result", {T("str"), T("str")})),
                                  zel::decode_str, zel::decode_str),
               "unexpected value type");
}

}  // namespace

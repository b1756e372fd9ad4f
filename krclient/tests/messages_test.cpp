// The server message family: its schema, the wire JSON of every request body and reply, the typed
// conversions both ways, validation against the real schema, and the debug form of server errors.
#include <gtest/gtest.h>

#include "krclient/messages.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "krclient/messages/encoders/zel.hpp"
#include "krclient/messages/value_type.hpp"

namespace {

using namespace krclient::messages;
namespace json = krclient::messages::encoders::json;
namespace zel = krclient::messages::encoders::zel;
using Errors = std::vector<std::string>;

// Pins the exact text of requests and what is accepted back. Typed values pass through
// to_message_value and json::encode_value on the way out; reply texts pass through
// json::decode_reply, whose result has two layers: empty when the text does not fit, otherwise a
// result that is either ok or an Err. Validation is tested apart from decoding because it reports
// messages with paths, where decoding yields just a value or nothing. No test changes shared
// state, so their order does not matter.
const std::string level = "0y2eiDKGcm39Dr2u5rz5Bt";

// The counts are exact, so adding or removing a record or enum in the schema has to be matched
// here. Property positions are checked too, since validation reports errors in that declared
// order.
TEST(ServerSchemaTest, RegistryHoldsTheFamilyWithDeclaredOrder) {
  const auto records = value_type::records();
  EXPECT_EQ(records.size(), 12u);
  const auto& authed = records.at("authed");
  EXPECT_EQ(authed.params, std::vector<std::string>{"r"});
  ASSERT_EQ(authed.props.size(), 2u);
  EXPECT_EQ(authed.props[0].name, "token");
  EXPECT_EQ(authed.props[1].type, ValueType("r"));
  const auto enums = value_type::enums();
  EXPECT_EQ(enums.size(), 3u);
  EXPECT_EQ(enums.at("err").variants.size(), 2u);
  const auto variants = value_type::variant_records();
  EXPECT_TRUE(variants.at("err").at("unauthorized").props.empty());
  ASSERT_EQ(variants.at("err").at("message").props.size(), 1u);
  EXPECT_EQ(variants.at("err").at("message").props[0].type, ValueType("str"));
  // The payload of the err variant is the type parameter e, not a fixed error type; the concrete
  // type is supplied where result is used, as ValueType("err") is in the reply builder test.
  EXPECT_EQ(variants.at("result").at("err").props[0].type, ValueType("e"));
}

TEST(ServerWireTest, RequestBodiesAreCompactWithKeysInByteOrder) {
  const Solution solution{level, "!a120b35ab40", 195};
  const std::pair<MessageValue, std::string> cases[] = {
      {to_message_value(Secret{"player-1", "pw"}), R"({"id":"player-1","password":"pw"})"},
      {to_message_value(RankArgs{level, "player-1"}), R"({"level":"0y2eiDKGcm39Dr2u5rz5Bt","user":"player-1"})"},
      {to_message_value("solution-7"), R"("solution-7")"},
      {to_message_value(solution), R"({"level":"0y2eiDKGcm39Dr2u5rz5Bt","norm-script":"!a120b35ab40","tick-count":195})"},
      {to_message_value(Authed<Solution>{"tok\"1", solution}),
       R"({"request":{"level":"0y2eiDKGcm39Dr2u5rz5Bt","norm-script":"!a120b35ab40","tick-count":195},"token":"tok\"1"})"},
  };
  // Compares text rather than parsed trees, so an extra space or a moved key fails. The authed
  // case shows that byte order beats declared order: the schema declares token first, yet
  // "request" is written before "token".
  for (const auto& [value, text] : cases) EXPECT_EQ(json::encode_value(value), text);
}

TEST(ServerWireTest, ReplyBuildersWriteTheWireForms) {
  const ValueType ssr = ValueType("solution-submit-result");
  // Nests the builders the way the reply is nested: result outside, option inside it, the record
  // innermost. Each generic builder gets the type of its content next to the callback that
  // converts it, and the two have to agree.
  auto submit = [&](std::optional<SolutionSubmitResult> r) {
    return json::encode_value(gameplay_sim::messages::zel::result_to_message_value(
        Result<std::optional<SolutionSubmitResult>>::ok(r), ValueType("option", {ssr}), ValueType("err"),
        [&](const auto& o) {
          return gameplay_sim::messages::zel::option_to_message_value(o, ssr, [](const auto& v) { return to_message_value(v); });
        },
        [](const Err& e) { return to_message_value(e); }));
  };
  EXPECT_EQ(submit(SolutionSubmitResult{true, true, 3}), R"({"_t":"ok","value":{"new-pb":true,"new-rank":true,"rank":3}})");
  // An ok result holding no value keeps its "value" key and writes null there, which sets it apart
  // from a reply where the key is absent.
  EXPECT_EQ(submit(std::nullopt), R"({"_t":"ok","value":null})");
  // A variant without properties writes its tag alone; one with a payload adds "value" beside the
  // tag.
  EXPECT_EQ(json::encode_value(to_message_value(Err::unauthorized())), R"({"_t":"unauthorized"})");
  EXPECT_EQ(json::encode_value(to_message_value(Err::message("no"))), R"({"_t":"message","value":"no"})");
  // The initialisers run user, tick count, rank, solution, while the text has rank first. The two
  // numbers would swap without a compile error, so {"p1", 845, 1, "s1"} means 845 ticks at rank 1.
  const std::vector<UserRank> rows = {{"p1", 845, 1, "s1"}, {"p2", 901, 2, std::nullopt}};
  EXPECT_EQ(json::encode_value(gameplay_sim::messages::zel::list_to_message_value(
                rows, ValueType("user-rank"), [](const UserRank& r) { return to_message_value(r); })),
            R"([{"rank":1,"solution":"s1","tick-count":845,"user":"p1"},{"rank":2,"solution":null,"tick-count":901,"user":"p2"}])");
}

// Peels both layers and falls back to T{} so that an empty result is never dereferenced; ASSERT
// macros cannot be used in a function that returns a value. For an optional T the fallback equals
// nullopt, so in the null cases it is the EXPECT_TRUE lines that catch a failed decode.
template <class T>
T ok_of(std::string_view text) {
  auto decoded = json::decode_reply<T>(text);
  EXPECT_TRUE(decoded.has_value()) << text;
  if (!decoded) return T{};
  EXPECT_TRUE(decoded->is_ok()) << text;
  return decoded->is_ok() ? decoded->ok_value() : T{};
}

TEST(ServerWireTest, EveryReplyExampleDecodesToItsTypedValue) {
  EXPECT_EQ(ok_of<std::string>(R"({"_t":"ok","value":"2.2408.0200"})"), "2.2408.0200");
  EXPECT_EQ(ok_of<std::string>(R"({"_t":"ok","value":"!a120b35ab40"})"), "!a120b35ab40");
  EXPECT_EQ(ok_of<Secret>(R"({"_t":"ok","value":{"id":"player-1","password":"x y"}})"), (Secret{"player-1", "x y"}));
  EXPECT_EQ(ok_of<std::optional<SolutionSubmitResult>>(R"({"_t":"ok","value":{"new-pb":true,"new-rank":false,"rank":4}})"),
            (SolutionSubmitResult{true, false, 4}));
  // Null is a successful answer here: the reply decodes, the result is ok, and just the innermost
  // optional is empty.
  EXPECT_EQ(ok_of<std::optional<SolutionSubmitResult>>(R"({"_t":"ok","value":null})"), std::nullopt);
  EXPECT_EQ(ok_of<std::vector<UserRank>>(
                R"({"_t":"ok","value":[{"rank":1,"solution":"solution-7","tick-count":180,"user":"player-2"},{"rank":2,"solution":null,"tick-count":195,"user":"player-1"}]})"),
            (std::vector<UserRank>{{"player-2", 180, 1, "solution-7"}, {"player-1", 195, 2, std::nullopt}}));
  // The player's own rank has no "user" key, unlike the entries above and below it. It comes first
  // in the struct, whereas "user-rank" comes last in the text.
  EXPECT_EQ(ok_of<std::optional<UserRankOverview>>(
                R"({"_t":"ok","value":{"above":[{"rank":1,"solution":"solution-7","tick-count":180,"user":"player-2"}],"below":[],"user-rank":{"rank":2,"solution":null,"tick-count":195}}})"),
            (UserRankOverview{{195, 2, std::nullopt}, {{"player-2", 180, 1, "solution-7"}}, {}}));
  EXPECT_EQ(ok_of<std::optional<UserRankOverview>>(R"({"_t":"ok","value":null})"), std::nullopt);
  // Keys the schema does not know are ignored; an integer may come as a float without a fraction.
  EXPECT_EQ(ok_of<std::vector<LevelRank>>(
                R"({"_t":"ok","value":[{"level":"0y2eiDKGcm39Dr2u5rz5Bt","name":"x","rank":2,"solution":null,"tick-count":195.0}]})"),
            (std::vector<LevelRank>{{level, 195, 2, std::nullopt}}));
}

TEST(ServerWireTest, ErrorRepliesDecodeForEveryReplyType) {
  const std::string unauthorized = R"({"_t":"err","value":{"_t":"unauthorized"}})";
  const std::string message = R"({"_t":"err","value":{"_t":"message","value":"a \"b\""}})";
  auto err_of = [](auto decoded) {
    EXPECT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded && decoded->is_ok());
    return decoded && !decoded->is_ok() ? decoded->err_value() : Err::message("<none>");
  };
  EXPECT_EQ(err_of(json::decode_reply<std::string>(unauthorized)), Err::unauthorized());
  EXPECT_EQ(err_of(json::decode_reply<Secret>(message)), Err::message("a \"b\""));
  EXPECT_EQ(err_of(json::decode_reply<std::vector<LevelRank>>(unauthorized)), Err::unauthorized());
  EXPECT_EQ(err_of(json::decode_reply<std::optional<UserRankOverview>>(message)), Err::message("a \"b\""));
}

TEST(ServerWireTest, RepliesThatDoNotFitFailAsAWhole) {
  // Apart from the empty text and the array, these stay close to a valid reply.
  // {"_t":"ok","value":null} decodes by itself, so in the third text the trailing x is the cause;
  // in the second, a missing "value" is not taken as null even though the type is optional.
  const char* bad_submit[] = {
      "",
      R"({"_t":"ok"})",
      R"({"_t":"ok","value":null} x)",
      R"({"_t":"ok","value":{"new-pb":true,"rank":4}})",
      R"({"_t":"ok","value":{"new-pb":1,"new-rank":false,"rank":4}})",
      R"({"_t":"maybe","value":null})",
      R"({"_t":"err","value":{"_t":"oops"}})",
      R"({"_t":"err","value":{"_t":"message","value":null}})",
      R"({"value":null})",
      R"(["ok",null])",
  };
  for (const char* text : bad_submit) {
    // Checks the outer layer: a text that does not fit gives no result at all, rather than a
    // result holding an Err.
    EXPECT_FALSE(json::decode_reply<std::optional<SolutionSubmitResult>>(text).has_value()) << text;
  }
  // A user-rank without its "solution" key, and a null where no option is declared.
  EXPECT_FALSE(json::decode_reply<std::vector<UserRank>>(R"({"_t":"ok","value":[{"rank":1,"tick-count":1,"user":"p"}]})"));
  EXPECT_FALSE(json::decode_reply<std::string>(R"({"_t":"ok","value":null})"));
}

// Ranks count from 1 and tick counts are finished runs the simulation can reach; a number outside
// that makes the whole reply undecodable, whichever endpoint carries it.
TEST(ServerWireTest, NumbersOutOfRangeFailTheReply) {
  // Takes both numbers as text so that values no 64-bit integer can hold, such as 1e300, reach the
  // parser exactly as written.
  auto top = [](const std::string& rank, const std::string& ticks) {
    return json::decode_reply<std::vector<UserRank>>(R"({"_t":"ok","value":[{"rank":)" + rank +
                                                     R"(,"solution":null,"tick-count":)" + ticks + R"(,"user":"u"}]})")
        .has_value();
  };
  // Each refused row has one bad number beside a good one. Accepted are ranks 1 to 2147483647 and
  // ticks 1 to 4294967295. The range has to be checked before narrowing: -1 cut to 32 unsigned
  // bits would become 4294967295, which the second row accepts.
  const struct {
    std::string rank, ticks;
    bool decodes;
  } cases[] = {
      {"1", "1", true},
      {"2147483647", "4294967295", true},
      {"0", "100", false},
      {"-5", "100", false},
      {"-9223372036854775808", "100", false},
      {"2147483648", "100", false},
      {"99999999999999999999999", "100", false},  // beyond int64: held at its limit, still refused
      {"1", "0", false},
      {"1", "-1", false},
      {"1", "4294967296", false},
      {"1", "1e300", false},
  };
  for (const auto& c : cases) EXPECT_EQ(top(c.rank, c.ticks), c.decodes) << c.rank << " " << c.ticks;

  using Submit = std::optional<SolutionSubmitResult>;
  // The same rank limits hold for a record inside an option; with null there is no rank to check.
  EXPECT_TRUE(json::decode_reply<Submit>(R"({"_t":"ok","value":{"new-pb":true,"new-rank":true,"rank":1}})"));
  EXPECT_FALSE(json::decode_reply<Submit>(R"({"_t":"ok","value":{"new-pb":true,"new-rank":true,"rank":-5}})"));
  EXPECT_TRUE(json::decode_reply<Submit>(R"({"_t":"ok","value":null})"));
  using Overview = std::optional<UserRankOverview>;
  // One number is wrong in each of these two texts, the -1 ticks in the list below and the 0 as
  // own rank, so each shows that the check reaches its own nested record.
  const std::string bad_below = R"({"_t":"ok","value":{"above":[],"below":[{"rank":3,"solution":null,"tick-count":-1,"user":"u"}],"user-rank":{"rank":2,"solution":null,"tick-count":195}}})";
  const std::string bad_own = R"({"_t":"ok","value":{"above":[],"below":[],"user-rank":{"rank":0,"solution":null,"tick-count":195}}})";
  EXPECT_FALSE(json::decode_reply<Overview>(bad_below));
  EXPECT_FALSE(json::decode_reply<Overview>(bad_own));
  EXPECT_FALSE(json::decode_reply<std::vector<LevelRank>>(
      R"({"_t":"ok","value":[{"level":"l","rank":-2,"solution":null,"tick-count":195}]})"));
  // An error reply carries no numbers to check.
  EXPECT_TRUE(json::decode_reply<Overview>(R"({"_t":"err","value":{"_t":"unauthorized"}})"));
}

// A reply is refused while it is read once a list passes 10 000 entries or nesting passes what the
// messages use; a list at the limit still decodes.
TEST(ServerWireTest, RepliesBeyondTheReadingLimitsFail) {
  auto list_of = [](size_t n, const std::string& item) {
    std::string text = R"({"_t":"ok","value":[)";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + item;
    return text + "]}";
  };
  const std::string entry = R"({"rank":1,"solution":null,"tick-count":100,"user":"u"})";
  // The entries are valid, so the count alone, one past the limit, makes this reply fail.
  EXPECT_FALSE(json::decode_reply<std::vector<UserRank>>(list_of(value_type::max_reply_list_items + 1, entry)));
  EXPECT_FALSE(json::decode_reply<std::vector<UserRank>>(list_of(value_type::max_reply_list_items + 1, "{}")));
  // At the limit a list still reads (here in a member the schema ignores, so nothing is decoded).
  auto with_extra = [](size_t n) {
    // The typed part is a plain string that decodes, which leaves the length of "extra" as the one
    // thing that can fail. The two calls below differ by a single element and so pin the limit
    // exactly.
    std::string text = R"({"_t":"ok","value":"v","extra":[)";
    for (size_t i = 0; i < n; ++i) text += i ? ",1" : "1";
    return text + "]}";
  };
  EXPECT_TRUE(json::decode_reply<std::string>(with_extra(value_type::max_reply_list_items)));
  EXPECT_FALSE(json::decode_reply<std::string>(with_extra(value_type::max_reply_list_items + 1)));
  // Nesting in a member the schema ignores still counts.
  std::string deep = "1";
  // Each pass wraps one more array around the 1, so three passes would give [[[1]]]. The reply
  // object encloses them all, which brings the total nesting to max_reply_depth + 1.
  for (size_t i = 0; i < value_type::max_reply_depth; ++i) deep = "[" + deep + "]";
  EXPECT_FALSE(json::decode_reply<std::string>(R"({"_t":"ok","value":"v","extra":)" + deep + "}"));
  EXPECT_TRUE(json::decode_reply<std::string>(R"({"_t":"ok","value":"v","extra":[[1]]})"));
}

TEST(ServerWireTest, SecretRoundTripsThroughItsText) {
  const Secret secret{"player-\u00e9", "p\"w\\\n"};
  const std::string text = json::encode_secret(secret);
  EXPECT_EQ(text, "{\"id\":\"player-\u00e9\",\"password\":\"p\\\"w\\\\\\n\"}");
  EXPECT_EQ(json::decode_secret(text), secret);
  EXPECT_FALSE(json::decode_secret(R"({"id":"a"})"));
}

TEST(ServerValidateTest, ErrorsCarryPathsInDeclaredOrder) {
  EXPECT_EQ(json::validate_secret(""), (Errors{"incorrect json data"}));
  // The text null is valid JSON of the wrong shape, so it gets a different message from the empty
  // text above, which does not parse.
  EXPECT_EQ(json::validate_secret("null"), (Errors{"expecting object"}));
  EXPECT_EQ(json::validate_secret("{}"), (Errors{"id: property is missing", "password: property is missing"}));
  EXPECT_EQ(json::validate_secret(R"({"id":1})"), (Errors{"id: expecting string", "password: property is missing"}));
  // A valid text gives an empty optional, not an empty list, and the unknown key x is no error.
  EXPECT_FALSE(json::validate_secret(R"({"id":"a","password":"b","x":1})"));
  auto validate = [](std::string_view text, ValueType root) {
    return json::validate(value_type::context_from_text(text, std::move(root)));
  };
  // The path is the list index, then the property. The present rank adds nothing, and the other
  // three follow declared order, not the byte order used for writing.
  EXPECT_EQ(validate(R"([{"rank":1}])", ValueType("list", {ValueType("user-rank")})),
            (Errors{"0.user: property is missing", "0.tick-count: property is missing", "0.solution: property is missing"}));
  EXPECT_EQ(validate(R"({"_t":"err","value":{"_t":"oops"}})", json::reply_type<std::string>()),
            (Errors{"value._t: unknown variant name"}));
}

TEST(ServerErrorTest, DebugFormQuotesAndEscapesTheServerText) {
  // The explicit length 8 keeps the whole control-character sample; without it the string would
  // end at the embedded zero, after two characters. In the last case the accented letter is
  // printed as it is, but the direction control U+202E is escaped.
  const std::pair<Err, std::string> cases[] = {
      {Err::unauthorized(), "Unauthorized(None)"},
      {Err::message("a \"b\""), R"(Message(Some { value: "a \"b\"" }))"},
      {Err::message(std::string("x\\\0\t\r\n\x1b\x7f", 8)), R"(Message(Some { value: "x\\\0\t\r\n\u{1b}\u{7f}" }))"},
      {Err::message("caf\u00e9 \u202e"), "Message(Some { value: \"caf\u00e9 \\u{202e}\" })"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(debug_string(err), text);
}

TEST(ServerErrorTest, LogEscapeKeepsTextOnOneLine) {
  // Unlike the debug form, quotes and backslashes pass unchanged here.
  EXPECT_EQ(escape_text("plain \"text\" C:\\x"), "plain \"text\" C:\\x");
  EXPECT_EQ(escape_text("two\nlines\r\x01"), "two\\nlines\\r\\u{1}");
  // A byte that is not valid UTF-8 is shown as a byte, \xff, while decoded control characters are
  // shown by code point.
  EXPECT_EQ(escape_text("bad \xff byte"), "bad \\xff byte");
  // These two bytes are valid UTF-8 for one control character: 2 * 64 + 5 = 133, which is 0x85.
  EXPECT_EQ(escape_text("\xc2\x85"), "\\u{85}");
}

using ServerZelDeathTest = ::testing::Test;

TEST_F(ServerZelDeathTest, AValueOfAnotherShapeStops) {
  // Builds a well-formed value of type str, which is neither a secret nor a result. The ASSERT
  // below has to come before the value is dereferenced.
  const auto wrong = json::decode_value(value_type::context_from_text("", ValueType("str")),
                                        gameplay_sim::messages::JsonValue("x"), ValueType("str"));
  ASSERT_TRUE(wrong.has_value());
  // The statement runs in a child process, so the stop does not end the test and the second check
  // still runs.
  EXPECT_DEATH(zel::decode_secret(*wrong), "unexpected value type");
  EXPECT_DEATH(zel::decode_result<std::string>(*wrong), "unexpected value type");
}

}  // namespace

// Tests of the two script text forms: both writers, both readers with their error texts and
// limits, and randomized write-then-read round trips.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/parser.hpp"
#include "gameplay_sim/script.hpp"
#include "gameplay_sim/tests/script_fixtures.hpp"

namespace gameplay_sim {
namespace {

using namespace testing;
// Pins the two text forms of a script. The step form spells out both engine states and a duration
// for each step; the normalized form starts with "!" and names the engines that flip between
// merged runs. Tables of text and expected result go through check_reads, which takes either
// reader, and the writers have tables of their own. The randomized tests then write generated
// scripts, predict from the durations or the digits whether the reader accepts the text, and
// compare engine states tick by tick. This constant is the largest tick, passed to the normalized
// writer when nothing should be cut.
constexpr std::uint32_t kNoLimit = kMaxTick;

// Wraps a script as a successful result, so that a table row can hold either outcome.
ScriptReadResult script_of(std::vector<ScriptItem> items) { return make(std::move(items)); }
// Sets the quoted text alone. The second member keeps its default; the length tests set it to true
// themselves.
ScriptReadResult error(std::string text) { return ScriptReadError{std::move(text)}; }

// Renders either outcome for failure messages. A result that is not a script has to be an error,
// or std::get would throw.
std::string describe(const ScriptReadResult& r) {
  if (const auto* s = std::get_if<Script>(&r)) {
    return "script " + s->to_step_string();
  }
  return "error \"" + std::get<ScriptReadError>(r).text + "\"";
}

struct ReadCase {
  std::string text;
  ScriptReadResult expected;
};

// Takes the reader as a function pointer so both parsers share one loop. EXPECT rather than ASSERT
// lets the remaining rows run after a mismatch.
void check_reads(ScriptReadResult (*reader)(std::string_view), const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    const ScriptReadResult got = reader(c.text);
    EXPECT_EQ(got, c.expected) << "text \"" << c.text << "\": got " << describe(got) << ", want "
                               << describe(c.expected);
  }
}

TEST(StepForm, Writes) {
  // A step is two letters and a duration. The first letter is engine A and the second engine B,
  // with v for on and x for off.
  EXPECT_EQ(Script().to_step_string(), "xx10");
  EXPECT_EQ(make({{kA, 25}, {kB, 10}}).to_step_string(), "vx25xv10");
  EXPECT_EQ(make({{kAB, 99999}, {kOff, 12}}).to_step_string(), "vv99999xx12");
  // Written in full even when the reader will refuse it.
  EXPECT_EQ(make({{kA, 100000}}).to_step_string(), "vx100000");
}

TEST(StepForm, Reads) {
  // Longer than an error quotes, to show the cut at 15 characters.
  const std::string forty_q(40, 'q');
  // An error quotes the text from the point where reading stopped. A bad step is quoted from its
  // first letter, so a wait below 10 gives "vx5" and a leading zero gives "vx010". A duration
  // takes at most five digits: "vx123456" reads as 12345 and stops at "6", and "vx100000" reads as
  // 10000 and stops at "0". Whitespace is not skipped at either end, and capitals are refused.
  check_reads(parse_step_script,
              {
                  {"", Script()},
                  {"vx25xv10", script_of({{kA, 25}, {kB, 10}})},
                  {"xx10vv99999", script_of({{kOff, 10}, {kAB, 99999}})},
                  {"vx10vx10", script_of({{kA, 10}, {kA, 10}})},
                  {"vx5", error("vx5")},
                  {"vx9", error("vx9")},
                  {"vx010", error("vx010")},
                  {"vx123456", error("6")},
                  {"vx100000", error("0")},
                  {"vx10 ", error(" ")},
                  {"vx10\n", error("\n")},
                  {"vx10\r\n", error("\r\n")},
                  {" vx10", error(" vx10")},
                  {"VX10", error("VX10")},
                  {"vX10", error("vX10")},
                  {"vx10xvq", error("xvq")},
                  {"vx10vx", error("vx")},
                  {"vx", error("vx")},
                  {"vx+10", error("vx+10")},
                  {"!a10", error("!a10")},
                  {forty_q, error(std::string(15, 'q'))},
              });
}

TEST(NormForm, Reads) {
  // Letters flip engines, starting from both off, and an optional number straight after "!" is an
  // opening run with both off. So "!20a25ab10" is 20 ticks off, 25 with A on, then both flip and B
  // runs alone for 10. When both flip, a must come before b. An opening run with no flip after it
  // is refused, as in "!20", while a bare "!" gives the default script. A text without "!" is
  // quoted from its start.
  check_reads(parse_norm_script,
              {
                  {"", error("")},
                  {"!", Script()},
                  {"!20", error("20")},
                  {"!20a", error("20a")},
                  {"!20a25ab10", script_of({{kOff, 20}, {kA, 25}, {kB, 10}})},
                  {"!ab10", script_of({{kAB, 10}})},
                  {"!a10a10", script_of({{kA, 10}, {kOff, 10}})},
                  {"!b10ab12a99999", script_of({{kB, 10}, {kA, 12}, {kOff, 99999}})},
                  {"!ba10", error("ba10")},
                  {"!aa10", error("aa10")},
                  {"!bb10", error("bb10")},
                  {"!a10b5", error("b5")},
                  {"!a10b", error("b")},
                  {"!a09", error("a09")},
                  {"!a123456", error("6")},
                  {"!A10", error("A10")},
                  {"!a10 ", error(" ")},
                  {"!a10\n", error("\n")},
                  {"!c10", error("c10")},
                  {"a10", error("a10")},
                  {"vx10", error("vx10")},
                  {"!!a10", error("!a10")},
                  {"!9a10", error("9a10")},
                  {"!a10bcdefghijklmnopq", error("bcdefghijklmnop")},
              });
}

TEST(ScriptText, ErrorTextsCountUnicodeCharacters) {
  const std::string euro = "\xE2\x82\xAC";         // three bytes, one character
  const std::string smile = "\xF0\x9F\x98\x80";    // four bytes, one character
  std::string euros;
  std::string smiles;
  // Gives 60 and 80 bytes. A cut after 15 characters must keep 45 and 60 of them, which a cut
  // counting bytes would miss.
  for (int i = 0; i < 20; ++i) {
    euros += euro;
    smiles += smile;
  }
  // Fourteen characters of filler make the sequence under test the fifteenth, the last one quoted.
  // How many of its bytes appear shows how it was counted.
  const std::string q14(14, 'q');
  check_reads(parse_step_script,
              {
                  {euros, error(euros.substr(0, 45))},
                  {"vx10" + smiles, error(smiles.substr(0, 60))},
                  {q14 + euro + "z", error(q14 + euro)},
                  // Every byte that does not begin a well-formed character counts as one.
                  {std::string(20, '\xFF'), error(std::string(15, '\xFF'))},
                  {q14 + "\xE2\x82z", error(q14 + "\xE2")},
                  {q14 + "\xC0\xAF", error(q14 + "\xC0")},
                  {q14 + "\xED\xA0\x80", error(q14 + "\xED")},   // an encoded surrogate
                  {q14 + "\xF4\x90\x80\x80", error(q14 + "\xF4")},  // beyond the last code point
                  {q14 + "\x80\x80", error(q14 + "\x80")},
                  // A sequence cut by the end of the text is quoted as far as it goes.
                  {"vx10\xF0\x9F\x98", error("\xF0\x9F\x98")},
                  {"vx10\xE2", error("\xE2")},
              });
  // The valid step is consumed first, so the quote starts at the first euro sign and holds 15 of
  // them, or 45 bytes.
  check_reads(parse_norm_script, {{"!a10" + euros, error(euros.substr(0, 45))}});
}

TEST(ScriptText, TextsLongerThanTheLimitAreRefused) {
  std::string step_text;
  // The limit is a multiple of the four bytes in "vx10", so the loop stops exactly on it: 150000 /
  // 4 = 37500 steps.
  while (step_text.size() < kMaxScriptTextBytes) {
    step_text += "vx10";
  }
  ASSERT_EQ(step_text.size(), 150000u);
  const ScriptReadResult read = parse_step_script(step_text);
  ASSERT_TRUE(std::holds_alternative<Script>(read)) << describe(read);
  EXPECT_EQ(std::get<Script>(read).step_count(), 37500u);
  // 37500 steps of 10 ticks each.
  EXPECT_EQ(std::get<Script>(read).steps().back().end(), 375000u);

  step_text.replace(step_text.size() - 2, 2, "100");  // still well formed, one byte too long
  ASSERT_EQ(step_text.size(), 150001u);
  // The length is what fails here, so the quote is the first 15 characters of the whole text and
  // not the place of a bad step. The flag marks this kind of error.
  EXPECT_EQ(parse_step_script(step_text), ScriptReadResult(ScriptReadError{"vx10vx10vx10vx1", true}));

  std::string norm_text = "!";
  // Leaves room for the five bytes of the last group: 1 + 3 * 49998 = 149995, and "a1000" brings
  // it to 150000.
  while (norm_text.size() + 3 <= kMaxScriptTextBytes - 5) {
    norm_text += "a10";
  }
  norm_text += "a1000";
  ASSERT_EQ(norm_text.size(), 150000u);
  EXPECT_TRUE(std::holds_alternative<Script>(parse_norm_script(norm_text)));
  // The last duration becomes 10000, still within range, so the added byte alone causes the
  // refusal.
  norm_text += "0";
  EXPECT_EQ(parse_norm_script(norm_text), ScriptReadResult(ScriptReadError{"!a10a10a10a10a1", true}));
}

TEST(NormForm, Writes) {
  const Script a_then_b = make({{kA, 25}, {kB, 10}});
  // The limit cuts the script at a tick. For A 25 then B 10, a limit of 30 leaves 5 ticks of B, 25
  // drops B entirely, and 0 still writes "!a0". Neighbouring steps with equal keys merge, so 20
  // and 30 ticks of A become "a50". A final run with both engines off is not written, even when
  // the limit is what made it final: A 20, off 30, B 10 cut at 40 gives "!a20".
  const struct {
    Script script;
    std::uint32_t limit;
    std::string text;
  } cases[] = {
      {Script(), kNoLimit, "!"},
      {a_then_b, 1000, "!a25ab10"},
      {a_then_b, 35, "!a25ab10"},
      {a_then_b, 30, "!a25ab5"},
      {a_then_b, 25, "!a25"},
      {a_then_b, 20, "!a20"},
      {a_then_b, 0, "!a0"},
      {make({{kOff, 20}, {kA, 10}, {kOff, 5}}), kNoLimit, "!20a10"},
      {make({{kOff, 10}, {kOff, 10}, {kA, 20}}), kNoLimit, "!20a20"},
      {make({{kOff, 10}, {kOff, 10}, {kA, 20}}), 15, "!"},
      {make({{kA, 20}, {kA, 30}}), kNoLimit, "!a50"},
      {make({{kOff, 20}, {kOff, 30}}), kNoLimit, "!"},
      {make({{kA, 20}, {kOff, 10}, {kA, 10}}), kNoLimit, "!a20a10a10"},
      {make({{kA, 20}, {kOff, 30}, {kB, 10}}), 40, "!a20"},
      {make({{kAB, 10}, {kB, 10}, {kA, 10}}), kNoLimit, "!ab10a10ab10"},
      {make({{kA, 60000}, {kA, 60000}}), kNoLimit, "!a120000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.script.to_norm_string(c.limit), c.text) << c.script.to_step_string() << " limit " << c.limit;
  }
}

TEST(NormForm, TextsTheWriterCanMakeButTheReaderRefuses) {
  const Script a_then_b = make({{kA, 25}, {kB, 10}});
  // The cut leaves 5 ticks of B, below the shortest duration the reader takes.
  EXPECT_EQ(parse_norm_script(a_then_b.to_norm_string(30)), ScriptReadResult(ScriptReadError{"ab5"}));
  // Merging gives "!a120000". The reader takes five digits, 12000, and stops at the last zero.
  EXPECT_EQ(parse_norm_script(make({{kA, 60000}, {kA, 60000}}).to_norm_string(kNoLimit)),
            ScriptReadResult(ScriptReadError{"0"}));
}

TEST(NormForm, ReadThenWriteGivesTheSameText) {
  // These texts are already in the writer's own form: neighbouring runs differ and the last one
  // has an engine on.
  for (const char* text : {"!", "!a10", "!20a25ab10", "!ab10b99999ab10", "!b10ab10"}) {
    const ScriptReadResult read = parse_norm_script(text);
    // Has to be an ASSERT, since std::get below would throw on an error result.
    ASSERT_TRUE(std::holds_alternative<Script>(read)) << text;
    EXPECT_EQ(std::get<Script>(read).to_norm_string(kNoLimit), text);
  }
  // A trailing run with both engines off is not written back.
  EXPECT_EQ(std::get<Script>(parse_norm_script("!a10a10")).to_norm_string(kNoLimit), "!a10");
}

TEST(ScriptText, ScriptMembersUseTheReaders) {
  // Good and bad texts are both compared, so the members must pass errors through unchanged.
  EXPECT_EQ(Script::from_step_string("vx25xv10"), parse_step_script("vx25xv10"));
  EXPECT_EQ(Script::from_step_string("vx5"), parse_step_script("vx5"));
  EXPECT_EQ(Script::from_norm_string("!20a25ab10"), parse_norm_script("!20a25ab10"));
  EXPECT_EQ(Script::from_norm_string("!a10b5"), parse_norm_script("!a10b5"));
}

// --- Randomized round trips -------------------------------------------------------------------

// Engine states at a tick, the plain way: the first step whose end is past the tick.
Keys keys_at(const Script& script, std::uint64_t tick) {
  // Ends never decrease from one step to the next, so the first end past the tick belongs to the
  // step in force.
  for (const Step& step : script.steps()) {
    // Adds in 64 bits, so the sum cannot wrap and the helper does not lean on the saturating end()
    // under test.
    if (static_cast<std::uint64_t>(step.start) + step.duration > tick) {
      return step.keys;
    }
  }
  // Past the last step both engines count as off.
  return kOff;
}

// Both scripts are constant between step boundaries, so comparing at every boundary of either
// compares every tick below `bound`.
void expect_same_keys_below(const Script& a, const Script& b, std::uint64_t bound, const std::string& context) {
  // A sorted set merges boundaries that the two scripts share, and the lowest differing tick is
  // reported first.
  std::set<std::uint64_t> ticks{0};
  for (const Script* s : {&a, &b}) {
    for (const Step& step : s->steps()) {
      ticks.insert(step.start);
      ticks.insert(static_cast<std::uint64_t>(step.start) + step.duration);
    }
  }
  for (std::uint64_t t : ticks) {
    if (t < bound) {
      // A failed ASSERT returns from this helper alone; the calling test carries on with its next
      // statement.
      ASSERT_EQ(keys_at(a, t), keys_at(b, t)) << context << " at tick " << t;
    }
  }
}

// The numbers of a normalized text, each as its digits.
std::vector<std::string> numbers_in(const std::string& text) {
  // Digits stay as text because the reader's rules on digit count and leading zeros would be lost
  // in a converted number.
  std::vector<std::string> numbers;
  std::string current;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      current.push_back(c);
    } else if (!current.empty()) {
      numbers.push_back(current);
      current.clear();
    }
  }
  // A number at the very end has no later character to close it, so it is added here.
  if (!current.empty()) numbers.push_back(current);
  return numbers;
}

// Source of repeatable scripts. The seed is fixed, so each new instance yields the same sequence
// and a failure comes back on the next run.
class RandomScripts {
 public:
  // Gives 0 to n - 1. n must not be zero, as the remainder would be undefined.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // With readable_durations set, every duration lies in 10..99999. Otherwise about one step in
  // twenty gets a longer one that the readers refuse.
  Script script(bool readable_durations) {
    // Between 1 and 30 steps.
    std::vector<ScriptItem> items(1 + below(30));
    Keys keys = kOff;
    for (ScriptItem& item : items) {
      // Repeating the previous keys often makes runs that merge several steps.
      if (below(3) != 0) {
        // Braced initializers are evaluated left to right, so the two draws keep their order
        // across compilers.
        keys = Keys{below(2) == 1, below(2) == 1};
      }
      item.keys = keys;
      const std::uint32_t kind = below(20);
      // Half of the steps last 10 to 30 ticks, so that small values near the lower bound are
      // common.
      if (kind < 10) {
        item.duration = 10 + below(21);
      } else if (kind < 19 || readable_durations) {
        // 10 to 99999, the full range the readers take.
        item.duration = 10 + below(99990);
      } else {
        item.duration = 100000 + below(1000000);
      }
    }
    return Script::from_items(items);
  }

 private:
  std::mt19937 rng_{20240811};
};

TEST(ScriptText, StepFormRoundTrips) {
  RandomScripts random;
  for (int i = 0; i < 500; ++i) {
    // Every fifth script may hold overlong steps, so the refusal branch below is reached too.
    const Script script = random.script(i % 5 != 0);
    const std::string text = script.to_step_string();
    const bool readable = std::all_of(script.steps().begin(), script.steps().end(),
                                      [](const Step& s) { return s.duration <= kMaxStepDuration; });
    const ScriptReadResult read = parse_step_script(text);
    // An overlong duration has six or seven digits. The reader stops after five, and the digit
    // left over cannot begin a step.
    if (readable) {
      ASSERT_EQ(read, ScriptReadResult(script)) << text;
    } else {
      ASSERT_TRUE(std::holds_alternative<ScriptReadError>(read)) << text;
    }
  }
}

TEST(ScriptText, NormFormRoundTrips) {
  RandomScripts random;
  int readable_count = 0;
  int refused_count = 0;
  for (int i = 0; i < 1000; ++i) {
    const Script script = random.script(true);
    const std::uint64_t end = script.steps().back().end();
    std::uint32_t limit = kNoLimit;
    // Four equally likely limits: exactly the end, somewhere within the script, up to 99 ticks
    // past the end, or none.
    switch (random.below(4)) {
      case 0: limit = static_cast<std::uint32_t>(end); break;
      // Adding one lets the limit fall on the end itself.
      case 1: limit = random.below(static_cast<std::uint32_t>(end) + 1); break;
      case 2: limit = static_cast<std::uint32_t>(end) + random.below(100); break;
      default: break;
    }
    const std::string text = script.to_norm_string(limit);
    const std::string context = script.to_step_string() + " limit " + std::to_string(limit) + " -> " + text;

    // Sum of all durations in the text, which is the tick up to which the text describes the
    // script.
    std::uint64_t written = 0;
    bool readable = true;
    for (const std::string& n : numbers_in(text)) {
      // Predicts acceptance from the digits alone. A cut can leave a run under 10 ticks or "a0",
      // and merging can push a run past five digits.
      readable = readable && n.size() <= 5 && n[0] != '0' && std::stoul(n) >= kMinStepDuration;
      // Kept outside the test above because the total is needed for refused texts as well.
      written += std::stoull(n);
    }
    ASSERT_LE(written, limit) << context;

    const ScriptReadResult read = parse_norm_script(text);
    // Checks both directions: a readable text must be accepted and an unreadable one refused.
    ASSERT_EQ(std::holds_alternative<Script>(read), readable) << context << ": " << describe(read);
    if (!readable) {
      ++refused_count;
      continue;
    }
    ++readable_count;
    const Script& back = std::get<Script>(read);
    // The comparison stops at the last written tick, since the text says nothing about later ones.
    expect_same_keys_below(script, back, written, context);
    // Only a run with both engines off may be left out after what was written.
    for (const Step& step : script.steps()) {
      // From here to the next line's bound is the part of the step that lies below the limit but
      // was not written. It may be empty.
      const std::uint64_t from = std::max<std::uint64_t>(step.start, written);
      const std::uint64_t to = std::min<std::uint64_t>(step.end(), limit);
      if (from < to) {
        ASSERT_EQ(step.keys, kOff) << context << " step at " << step.start;
      }
    }
    // "!" reads back as the default script of ten ticks, while its written total is 0, so the ends
    // cannot match.
    if (text != "!") {
      ASSERT_EQ(back.steps().back().end(), written) << context;
    }
  }
  // The generator must exercise both outcomes.
  EXPECT_GT(readable_count, 100);
  EXPECT_GT(refused_count, 50);
}

}  // namespace
}  // namespace gameplay_sim

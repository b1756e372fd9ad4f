// or_none: the reply passes, every failed call leaves exactly one ERROR line under
// "kestrava::or_none", with server texts escaped.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "krclient/or_none.hpp"
#include "platform/log/log.hpp"

namespace {

using namespace krclient;
using messages::Err;
using Outcome = kr_http::Outcome<std::vector<messages::LevelRank>>;

// Checks what or_none returns and the exact lines it logs. For the length of a test the fixture
// swaps the logger's sinks for one that writes to a string stream, then reads the lines back as
// level, logger name and text. TearDown has to restore the sinks, because the temporary one refers
// to a stream that dies with the fixture.
class OrNoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = platform::log::get(or_none::log_target);
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
    sink_->set_pattern("%l|%n|%v");
    // The copy has to be taken before the next line overwrites the list in place.
    saved_ = logger_->sinks();
    logger_->sinks() = {sink_};
  }
  void TearDown() override { logger_->sinks() = saved_; }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Splits at real newlines, so an unescaped one in a message would show up as an extra line and
    // fail the comparison.
    std::istringstream in(lines_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::vector<spdlog::sink_ptr> saved_;
};

TEST_F(OrNoneTest, OneLinePerFailedCallAndNoneForAReply) {
  const std::vector<messages::LevelRank> ranks = {{"lvl", 195, 2, std::nullopt}};
  EXPECT_EQ(or_none::or_none(Outcome::reply(ranks)), ranks);
  EXPECT_EQ(or_none::or_none(Outcome::failure(std::string(kr_http::not_ok_text))), std::nullopt);
  EXPECT_EQ(or_none::or_none(Outcome::failure(std::string(kr_http::decode_failed_text))), std::nullopt);
  EXPECT_EQ(or_none::or_none(Outcome::server_error(Err::unauthorized())), std::nullopt);
  EXPECT_EQ(or_none::or_none(Outcome::server_error(Err::message("a \"b\"\nforged"))), std::nullopt);
  EXPECT_EQ(or_none::or_none(Outcome::failure("SSL error\r\n[error] forged")), std::nullopt);
  // Six calls give five lines, as the reply adds none. In the raw strings \n and \r are a
  // backslash and a letter, so the forged text stays within its own line.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "error|kestrava::or_none|request failed: krapi response is not ok",
                         "error|kestrava::or_none|request failed: failed to decode krapi response",
                         "error|kestrava::or_none|request error: Unauthorized(None)",
                         R"(error|kestrava::or_none|request error: Message(Some { value: "a \"b\"\nforged" }))",
                         R"(error|kestrava::or_none|request failed: SSL error\r\n[error] forged)",
                     }));
}

}  // namespace

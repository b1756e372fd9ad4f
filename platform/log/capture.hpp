// Collects the lines of chosen loggers in the order they were written, so tests can check what was
// logged and what was not.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "platform/log/log.hpp"

namespace platform::log {

struct CapturedLine {
  std::string target;
  spdlog::level::level_enum level;
  std::string text;
};

// The spdlog base class holds mutex_ while it calls sink_it_, so lines() takes the same mutex and
// returns a copy that later logging cannot change.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<CapturedLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // The message's name and payload are views into the logging call's memory, so both are copied.
  // The payload is the text before the logger's pattern is applied, without time or level prefix.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<CapturedLine> lines_;
};

// Attaches one sink to every named logger for its lifetime.
class Capture {
 public:
  // All targets share one sink, which keeps their lines in a single order. A line below a logger's
  // own level does not reach the sink.
  explicit Capture(std::vector<std::string> targets) : sink_(std::make_shared<CaptureSink>()) {
    for (const std::string& t : targets) {
      auto logger = get(t);
      logger->sinks().push_back(sink_);
      loggers_.push_back(std::move(logger));
    }
  }
  // A copy's destructor would detach the sink while the original still needed it.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    for (auto& logger : loggers_) {
      auto& sinks = logger->sinks();
      // Matches by pointer, so the logger's other sinks stay.
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }

  std::vector<CapturedLine> lines() { return sink_->lines(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto& l : lines()) out.push_back(l.text);
    return out;
  }
  bool contains(std::string_view needle) {
    for (auto& l : lines()) {
      if (l.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace platform::log

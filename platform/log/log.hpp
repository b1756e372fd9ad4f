// Logging with targets: every logger is named after the module path of the code that logs.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace platform::log {

// The logger for a module path such as "quillet2d::shape"; created on first use, shared after.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace platform::log

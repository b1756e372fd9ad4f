#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/log/log.hpp"

namespace platform {

void fatal(std::string_view message) {
  // Written straight to stderr as well, so the message survives even if the logger is unusable.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  try {
    auto logger = log::get("kestrava::fatal");
    logger->error("{}", message);
    logger->flush();
  } catch (...) {
  }
  std::abort();
}

}  // namespace platform

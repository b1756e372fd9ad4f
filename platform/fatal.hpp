// The one way a broken invariant or broken built-in data stops the program.
#pragma once

#include <string_view>

namespace platform {

// Logs the message at error level (target "kestrava::fatal") and on stderr, then aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform

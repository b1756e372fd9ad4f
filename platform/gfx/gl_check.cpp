// GL error reporting.
#include "platform/gfx/gl_check.hpp"

#include <epoxy/gl.h>

#include <string>

#include "platform/fatal.hpp"

namespace platform::gfx {

// Drains the queue of GL errors into one message and stops the program if there were any, naming
// the place the caller gave.
void check_gl_errors(const char* where) {
  std::string errors;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (!errors.empty()) errors += ", ";
    errors += "0x" + [e] {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04x", e);
      return std::string(buf);
    }();
    // Bounds the loop should glGetError never come back to GL_NO_ERROR.
    if (errors.size() > 200) break;
  }
  if (!errors.empty()) platform::fatal(std::string("GL error after ") + where + ": " + errors);
}

}  // namespace platform::gfx

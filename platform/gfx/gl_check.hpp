// GL error checks: in debug builds every check drains glGetError and stops the program on an error,
// naming the place; release builds compile them away.
#pragma once

namespace platform::gfx {

void check_gl_errors(const char* where);

}  // namespace platform::gfx

#ifdef NDEBUG
#define KR_GL_CHECK(where) ((void)0)
#else
#define KR_GL_CHECK(where) ::platform::gfx::check_gl_errors(where)
#endif

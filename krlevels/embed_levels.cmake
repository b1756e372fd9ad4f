# Writes a C++ source that holds the built-in level texts of krlevels/levels/ in play order, so that a
# changed design needs no hand copy. Called at build time with LEVEL_DIR, IDS (play order, ';' replaced
# by ',') and OUT.
string(REPLACE "," ";" ids "${IDS}")
set(body "")
foreach(id IN LISTS ids)
  file(READ "${LEVEL_DIR}/${id}.json" text)
  string(STRIP "${text}" text)
  string(FIND "${text}" ")krlevel\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${id}.json holds the raw-string delimiter")
  endif()
  string(APPEND body "    R\"krlevel(${text})krlevel\",\n")
endforeach()
set(content "// Generated from krlevels/levels/*.json at build time; do not edit.
#include \"krlevels/built_in_levels.hpp\"

namespace krlevels {

namespace {

constexpr std::string_view kTexts[] = {
${body}};

}  // namespace

std::span<const std::string_view> built_in_level_texts() { return kTexts; }

}  // namespace krlevels
")
# Rewrite only on change, so that the library is not rebuilt for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")

# Script mode (cmake -P): writes OUTPUT, a C++ source whose function FUNCTION returns the
# bytes of INPUT. Called by veilcaster_embed_file().
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
if(qualified)
  set(namespace_open "namespace ${CMAKE_MATCH_1} {")
  set(namespace_close "}  // namespace ${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
else()
  set(namespace_open "")
  set(namespace_close "")
  set(name "${FUNCTION}")
endif()
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${source_name}; do not edit.
#include <string_view>

${namespace_open}
namespace {
// One extra byte keeps the array non-empty for an empty file.
constexpr char embedded_bytes[${size} + 1] = {
${bytes}
};
}  // namespace

std::string_view ${name}() { return {embedded_bytes, ${size}}; }
${namespace_close}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

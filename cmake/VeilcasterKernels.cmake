# The compositor's kernel text (libs/media/src/gpu/compositor.glsl) in a build.
#
# veilcaster_embed_kernel_text(<target> <glsl file>)
#   Defines veilcaster::media::gpu::compositor_glsl, the file's text; cmake reruns when it changes.
# veilcaster_prebuilt_kernels(<target> <glsl file>)
#   For a build without a run-time compiler: each kernel's module (the prelude, a line feed and
#   its section, as kernel_module_source() puts them together) compiled to SPIR-V by the host's
#   glslangValidator, and the table veilcaster::media::gpu::prebuilt_kernel_modules() over them.

function(veilcaster_embed_kernel_text target glsl_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${glsl_file}")
  file(READ "${glsl_file}" glsl_text)
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/compositor_glsl.cpp" CONTENT
    "// Generated from compositor.glsl.\n#include <string_view>\nnamespace veilcaster::media::gpu {\nextern const std::string_view compositor_glsl;\nconst std::string_view compositor_glsl = R\"glsl(@glsl_text@)glsl\";\n}\n"
    @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/compositor_glsl.cpp")
endfunction()

# The text of section `name` of `text`: from after its "//@ name" line to the next "//@ ".
function(_veilcaster_kernel_section out text name)
  string(FIND "${text}" "//@ ${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "compositor.glsl has no section ${name}")
  endif()
  string(LENGTH "//@ ${name}\n" head)
  math(EXPR begin "${at} + ${head}")
  string(SUBSTRING "${text}" ${begin} -1 rest)
  string(FIND "${rest}" "//@ " end)
  string(SUBSTRING "${rest}" 0 ${end} section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

function(veilcaster_prebuilt_kernels target glsl_file)
  find_program(glslang_validator glslangValidator REQUIRED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${glsl_file}")
  file(READ "${glsl_file}" glsl_text)
  string(REPLACE "\r\n" "\n" glsl_text "${glsl_text}")
  _veilcaster_kernel_section(prelude "${glsl_text}" prelude)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/kernels")
  set(headers)
  set(includes "")
  set(entries "")
  foreach(name IN ITEMS ingest detect classify text lines sig downsample blur composite)
    _veilcaster_kernel_section(section "${glsl_text}" ${name})
    file(CONFIGURE OUTPUT "${folder}/${name}.comp" CONTENT "${prelude}\n${section}" @ONLY)
    add_custom_command(
      OUTPUT "${folder}/${name}_spirv.h"
      COMMAND "${glslang_validator}" --quiet -V --target-env vulkan1.1 --vn ${name}_spirv
              -o "${folder}/${name}_spirv.h" "${folder}/${name}.comp"
      DEPENDS "${folder}/${name}.comp"
      COMMENT "Compiling kernel ${name}"
      VERBATIM)
    list(APPEND headers "${folder}/${name}_spirv.h")
    string(APPEND includes "#include \"${name}_spirv.h\"\n")
    string(APPEND entries "      {\"${name}\", ${name}_spirv},\n")
  endforeach()
  file(CONFIGURE OUTPUT "${folder}/prebuilt_kernel_modules.cpp" CONTENT
    "// Generated from compositor.glsl.\n#include <cstdint>\n#include <span>\n#include <string_view>\n#include <utility>\n#include <vector>\n@includes@namespace veilcaster::media::gpu {\nstd::vector<std::pair<std::string_view, std::span<const std::uint32_t>>> prebuilt_kernel_modules() {\n  return {\n@entries@  };\n}\n}  // namespace veilcaster::media::gpu\n"
    @ONLY)
  target_sources(${target} PRIVATE "${folder}/prebuilt_kernel_modules.cpp" ${headers})
  target_include_directories(${target} PRIVATE "${folder}")
endfunction()

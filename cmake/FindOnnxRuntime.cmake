# Finds ONNX Runtime as scripts/setup.sh installs it: the C API headers in <root>/include and
# the runtime library in <root>/lib, with <root> = ONNXRUNTIME_ROOT (CMake or environment
# variable), else /opt/veilcaster/onnxruntime.
#
# Defines OnnxRuntime_FOUND, OnnxRuntime_INCLUDE_DIR, OnnxRuntime_LIBRARY, OnnxRuntime_API_VERSION
# (ORT_API_VERSION of the headers) and the imported target OnnxRuntime::OnnxRuntime.

set(_onnxruntime_hints)
if(ONNXRUNTIME_ROOT)
  list(APPEND _onnxruntime_hints "${ONNXRUNTIME_ROOT}")
endif()
if(DEFINED ENV{ONNXRUNTIME_ROOT})
  list(APPEND _onnxruntime_hints "$ENV{ONNXRUNTIME_ROOT}")
endif()
list(APPEND _onnxruntime_hints /opt/veilcaster/onnxruntime)

find_path(OnnxRuntime_INCLUDE_DIR onnxruntime_c_api.h
  HINTS ${_onnxruntime_hints}
  PATH_SUFFIXES include include/onnxruntime
  NO_DEFAULT_PATH)
find_library(OnnxRuntime_LIBRARY onnxruntime
  HINTS ${_onnxruntime_hints}
  PATH_SUFFIXES lib lib64
  NO_DEFAULT_PATH)
unset(_onnxruntime_hints)

if(OnnxRuntime_INCLUDE_DIR AND EXISTS "${OnnxRuntime_INCLUDE_DIR}/onnxruntime_c_api.h")
  file(STRINGS "${OnnxRuntime_INCLUDE_DIR}/onnxruntime_c_api.h" _onnxruntime_api_line
    REGEX "^#define ORT_API_VERSION [0-9]+")
  string(REGEX REPLACE "^#define ORT_API_VERSION ([0-9]+).*" "\\1" OnnxRuntime_API_VERSION
    "${_onnxruntime_api_line}")
  unset(_onnxruntime_api_line)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OnnxRuntime
  REQUIRED_VARS OnnxRuntime_LIBRARY OnnxRuntime_INCLUDE_DIR OnnxRuntime_API_VERSION
  REASON_FAILURE_MESSAGE "run scripts/setup.sh, or point ONNXRUNTIME_ROOT at a folder with include/ and lib/")

if(OnnxRuntime_FOUND AND NOT TARGET OnnxRuntime::OnnxRuntime)
  add_library(OnnxRuntime::OnnxRuntime SHARED IMPORTED)
  set_target_properties(OnnxRuntime::OnnxRuntime PROPERTIES
    IMPORTED_LOCATION "${OnnxRuntime_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OnnxRuntime_INCLUDE_DIR}")
  # The library sits outside the system's search path: programs find it through their RUNPATH,
  # which CMake sets for build trees from IMPORTED_LOCATION.
endif()

mark_as_advanced(OnnxRuntime_INCLUDE_DIR OnnxRuntime_LIBRARY)

# veilcaster_embed_file(<target> FILE <path> FUNCTION <qualified name>)
# Compiles the bytes of <path> into <target>. The generated source defines
#   std::string_view <qualified name>();   e.g. veilcaster::detect::recognizer_dictionary
# which returns the file's exact bytes; declare it in one of the target's headers.
# The file is embedded again whenever it changes.
function(veilcaster_embed_file target)
  cmake_parse_arguments(ARG "" "FILE;FUNCTION" "" ${ARGN})
  get_filename_component(input "${ARG_FILE}" ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" stem)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION}
            -P "${VEILCASTER_EMBED_SCRIPT}"
    DEPENDS "${input}" "${VEILCASTER_EMBED_SCRIPT}"
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

set(VEILCASTER_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

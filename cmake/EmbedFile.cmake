# Turns a file into a C++ source whose function returns the file's bytes, so that
# assets travel inside the program instead of beside it.
#
# Run in script mode at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<qualified name>
#         [-DHEADER=<include path>] -P EmbedFile.cmake
# The generated function has the signature std::span<const uint8_t> FUNCTION().

foreach(required INPUT OUTPUT FUNCTION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
if(byteCount EQUAL 0)
  message(FATAL_ERROR "EmbedFile.cmake: ${INPUT} is empty")
endif()
# Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")

string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
if(qualified)
  set(namespace "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
else()
  set(namespace "")
  set(name "${FUNCTION}")
endif()

set(include "")
if(DEFINED HEADER)
  set(include "#include \"${HEADER}\"\n")
endif()

get_filename_component(inputName "${INPUT}" NAME)
set(content "// Generated from ${inputName} by EmbedFile.cmake; do not edit.
${include}#include <cstdint>
#include <span>
")
if(namespace)
  string(APPEND content "\nnamespace ${namespace} {\n")
endif()
string(APPEND content "
namespace {
alignas(4) constexpr uint8_t kEmbeddedBytes[${byteCount}] = {
    ${bytes}
};
}  // namespace

std::span<const uint8_t> ${name}() { return kEmbeddedBytes; }
")
if(namespace)
  string(APPEND content "\n}  // namespace ${namespace}\n")
endif()

# Rewriting an unchanged file would only make the compiler run again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${content}" @ONLY)

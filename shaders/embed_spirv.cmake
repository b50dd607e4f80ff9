# Turns compiled SPIR-V modules into one C++ header of uint32_t arrays.
# Usage: cmake -DOUTPUT=<header> -DVERTEX=<vs.spv> -DFRAGMENT=<fs.spv>
#              -DFRAGMENT_BASIC=<fs.spv> -DVERTEX_BASIC=<vs.spv> -P embed_spirv.cmake
# The output depends only on the input bytes, so rebuilding writes the same header.

function(spirv_words_to_array spv_path out_var)
  file(READ "${spv_path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR remainder "${hex_length} % 8")
  if(hex_length EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "${spv_path}: not a whole number of 32-bit words")
  endif()
  # SPIR-V words are stored little-endian: reverse the four bytes of each word.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
  # Eight words a line keeps the header readable in a diff.
  set(word "0x[0-9a-f]+u,")
  string(REGEX REPLACE "(${word}${word}${word}${word}${word}${word}${word}${word})" "\\1\n    "
                       words "${words}")
  string(REGEX REPLACE "," ", " words "${words}")
  string(REGEX REPLACE " \n" "\n" words "${words}")
  string(REGEX REPLACE "[ \n]+$" "" words "${words}")
  set(${out_var} "${words}" PARENT_SCOPE)
endfunction()

spirv_words_to_array("${VERTEX}" vertex_words)
spirv_words_to_array("${FRAGMENT}" fragment_words)
spirv_words_to_array("${FRAGMENT_BASIC}" fragment_basic_words)
spirv_words_to_array("${VERTEX_BASIC}" vertex_basic_words)

set(content "// Generated at build time from shaders/library_mesh.{vert,frag}; do not edit.
#pragma once

#include <cstdint>

namespace game::detail {

inline constexpr std::uint32_t kLibraryVertexShaderSpirv[] = {
    ${vertex_words}};

inline constexpr std::uint32_t kLibraryFragmentShaderSpirv[] = {
    ${fragment_words}};

// The same pixel shader reading only locations 0 to 4, for vertex shaders that write no more.
inline constexpr std::uint32_t kLibraryBasicFragmentShaderSpirv[] = {
    ${fragment_basic_words}};

// The same vertex shader writing only locations 0 to 4, for pixel shaders that read no more.
inline constexpr std::uint32_t kLibraryBasicVertexShaderSpirv[] = {
    ${vertex_basic_words}};

}  // namespace game::detail
")

# Only touch the header when it changes, so dependents do not rebuild needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")

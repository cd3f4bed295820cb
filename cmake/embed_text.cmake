# Compiles a text file (a page script) into the program: writes a header that
# defines `SYMBOL` as a std::string_view holding the file's bytes. The build
# re-configures when the file changes.
function(quilmera_embed_text header symbol source)
  file(READ "${source}" content)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once
// Generated from ${source}; do not edit.
#include <string_view>
namespace quilmera {
inline constexpr char ${symbol}Bytes[] = R\"QJS(@content@)QJS\";
// Sized from the array: no constexpr scan of a long text for its end.
inline constexpr std::string_view ${symbol}{${symbol}Bytes, sizeof(${symbol}Bytes) - 1};
}  // namespace quilmera
" @ONLY)
endfunction()

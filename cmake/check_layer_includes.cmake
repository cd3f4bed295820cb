# Refuses includes that break the layering of src/ and tools/:
#   cmake -DROOT=<tree> -P cmake/check_layer_includes.cmake
# Every include of our own headers names its layer folder ("main/app.hpp"),
# never a path relative to the including file ("../wa/x.hpp", "x.hpp"), and
# points at the including file's own layer or one below it. Generated
# headers live under their layer's folder too, so they obey the same rule.
# Prints one line per fault and fails when there is any.

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layer_includes.cmake")
endif()

# What each part may include: itself, then the layers below it.
set(below_common "")
set(below_platform common)
set(below_platform/headless platform common)
set(below_context platform common)
set(below_platform/gtk context platform common)
set(below_main context platform common)
set(below_wa main context platform common)
set(below_assistant wa main context platform common)
set(below_pty main context platform common)
set(below_startup assistant pty wa main context platform common)
set(below_gtk_app startup platform/gtk assistant pty wa main context platform common)
# The program's entry (src/quilmera.cpp) and the tools, each above the layers it uses.
set(below_program gtk_app ${below_gtk_app})
set(below_tools/headless startup platform/headless assistant pty wa main context platform common)
set(below_tools/embed context platform common)
# Longest first, so that "platform/gtk/x.hpp" is the gtk platform's.
set(layers platform/headless platform/gtk common platform context main wa assistant pty startup gtk_app)
# The folder a tool's own headers are included by ("headless/host.hpp").
set(own_tools/headless headless)
set(own_tools/embed embed)

# The layer an included path names; empty when its first folder is none.
function(layer_of included out)
  set(found "")
  foreach(layer ${layers})
    if(included MATCHES "^${layer}/")
      set(found ${layer})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The part a file belongs to, from its path under ROOT; empty when none.
function(part_of path out)
  set(part "")
  if(path STREQUAL "src/quilmera.cpp")
    set(part program)
  elseif(path MATCHES "^src/(.*)$")
    layer_of("${CMAKE_MATCH_1}" part)
  elseif(path MATCHES "^(tools/[^/]+)/")
    set(part "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${part}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/src/*.h ${ROOT}/src/*.c
  ${ROOT}/tools/*.cpp ${ROOT}/tools/*.hpp ${ROOT}/tools/*.h ${ROOT}/tools/*.c)
list(SORT files)

set(faults 0)
foreach(file ${files})
  part_of("${file}" part)
  if(part STREQUAL "" OR NOT DEFINED below_${part})
    message("${file}: not in a known layer (add its folder to the layer order)")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(allowed ${part} ${below_${part}})
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
      continue()
    endif()
    set(quoted "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    set(fault "")
    layer_of("${included}" layer)
    if(included MATCHES "(^|/)\\.\\.?(/|$)" OR included MATCHES "^/")
      set(fault "relative include")
    elseif(layer STREQUAL "")
      if(quoted STREQUAL "\"")
        if(DEFINED own_${part} AND included MATCHES "^${own_${part}}/")
          continue()
        endif()
        set(fault "include without its layer folder")
      endif()
    else()
      list(FIND allowed ${layer} at)
      if(at EQUAL -1)
        set(fault "include of a layer not below ${part} (${layer})")
      endif()
    endif()
    if(fault)
      message("${file}: ${fault}: ${included}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the layers")
endif()
list(LENGTH files count)
message("${count} files, every include along the layers")

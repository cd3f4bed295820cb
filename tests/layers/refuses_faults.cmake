# Runs the layer-include check on a small tree that holds one fault of each
# kind beside clean files: the check fails and names each fault, and only
# those.
#   cmake -DCHECK=<check script> -DFIXTURE=<tree> -P refuses_faults.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults:\n${report}")
endif()
set(expected
  "src/main/relative.cpp: relative include: ../wa/capture_commands.hpp"
  "src/main/above.cpp: include of a layer not below main (wa): wa/scripts/wa_capture.hpp"
  "src/main/bare.cpp: include without its layer folder: bare.hpp"
  "tools/headless/host.cpp: include of a layer not below tools/headless (platform/gtk): platform/gtk/gtk_platform.hpp"
  "4 include(s) against the layers")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the report: ${line}\n${report}")
  endif()
endforeach()
foreach(clean "src/wa/below.cpp" "main/relative.hpp" "common/result.hpp" "headless/host.hpp" "startup/startup.hpp")
  string(FIND "${report}" "${clean}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a clean include was reported: ${clean}\n${report}")
  endif()
endforeach()

# The layer check of the configure step over a copy of the source tree:
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -DMODE=script|configure -P LayerCheckTest.cmake
# MODE script: the copy as it stands passes; an include planted upward in any of the folders below,
# and a folder with sources outside the table, each stop the check with a message naming them.
# MODE configure: the project's own configure of the copy stops at an include planted upward.
# Fails (FATAL_ERROR) when the check lets anything through or stops a tree that is sound.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE OR NOT WORK OR NOT MODE)
  message(FATAL_ERROR "LayerCheckTest.cmake: SOURCE, WORK and MODE must be set")
endif()
include("${SOURCE}/cmake/Layers.cmake")

# The copy: every layered folder's sources, the top CMakeLists.txt and cmake/.
file(REMOVE_RECURSE "${WORK}")
set(tree "${WORK}/tree")
foreach(rule IN LISTS CORVINA_LAYERS)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  file(GLOB files "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
  file(MAKE_DIRECTORY "${tree}/${folder}")
  if(files)
    file(COPY ${files} DESTINATION "${tree}/${folder}")
  endif()
endforeach()
file(COPY "${SOURCE}/cmake" DESTINATION "${tree}")
file(COPY "${SOURCE}/CMakeLists.txt" DESTINATION "${tree}")

# Runs the check over the copy; out gets its result code and output.
function(run_check result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -P "${tree}/cmake/CheckLayers.cmake"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "script")
  run_check(code out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the tree as it stands was stopped: ${out}")
  endif()

  # folder, then the header it must not include.
  set(planted
    "playback" "session/ViewerSession.h"
    "playback" "agent/AgentServerAgent.h"
    "session" "ui/CMainDialog.h"
    "session" "settings/RegistrySettings.h"
    "agent" "session/ViewerSession.h"
    "foundation" "platform/StringTable.h"
    "settings/rules" "settings/RecordFile.h"
    "settings" "session/ViewerSession.h"
    "platform/qt" "ui/CMainDialog.h"
    "resources" "ui/CMainDialog.h"
    "ui/events" "ui/settings/CSettingsDialog.h"
    "ui/settings" "ui/CMainDialog.h"
    "ui" "app/CViewerApp.h")
  list(LENGTH planted count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET planted ${i} folder)
    list(GET planted ${j} header)
    get_filename_component(included "${header}" DIRECTORY)
    file(WRITE "${tree}/${folder}/Planted.h" "#pragma once\n\n#include \"${header}\"\n")
    run_check(code out)
    file(REMOVE "${tree}/${folder}/Planted.h")
    if(code EQUAL 0)
      message(FATAL_ERROR "${folder}/ including ${header} was let through")
    endif()
    string(FIND "${out}" "${tree}/${folder}/Planted.h includes ${included}/, which is not below ${folder}/" at)
    if(at LESS 0)
      message(FATAL_ERROR "${folder}/ including ${header} was stopped without naming it: ${out}")
    endif()
  endforeach()

  file(WRITE "${tree}/gadgets/Gadget.cpp" "int gadget = 0;\n")
  run_check(code out)
  file(REMOVE_RECURSE "${tree}/gadgets")
  string(FIND "${out}" "gadgets/ holds sources but is not in the layer table" at)
  if(code EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "a folder outside the table was let through: ${out}")
  endif()
elseif(MODE STREQUAL "configure")
  file(WRITE "${tree}/playback/Planted.h" "#pragma once\n\n#include \"ui/CMainDialog.h\"\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${WORK}/build" -DCORVINA_BUILD_BENCH=OFF
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  string(FIND "${out}" "${tree}/playback/Planted.h includes ui/, which is not below playback/" at)
  if(code EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "the configure did not stop at the planted include: ${out}")
  endif()
else()
  message(FATAL_ERROR "LayerCheckTest.cmake: MODE ${MODE} is neither script nor configure")
endif()

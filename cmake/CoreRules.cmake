# The core libraries (foundation, platform, wire, net, agent, playback) never see Qt: they do not link it,
# so its headers are not on their include path, and every build of a core library first runs
# cmake/ForbidQt.cmake over its folder, which fails the build when a file there names a Qt header.

# corvina_core_library(name sources...): the static library of one core folder, with the project
# root on the include path so that headers are named by folder ("foundation/ByteBuffer.h").
function(corvina_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  add_custom_target(${name}_forbid_qt
    COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/ForbidQt.cmake
    COMMENT "Checking that ${name} includes no Qt header"
    VERBATIM)
  add_dependencies(${name} ${name}_forbid_qt)
endfunction()

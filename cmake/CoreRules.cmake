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

# corvina_forbid_plain_locks(folders...): fails the configure step when a source below one of the
# folders names a standard mutex, lock guard or condition variable. Every lock outside foundation/
# is a foundation Lock (with LockGuard and Condition), so that clang checks what it guards.
function(corvina_forbid_plain_locks)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE sources "${PROJECT_SOURCE_DIR}/${dir}/*.h" "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" hits REGEX "std::([a-z_]*mutex|condition_variable|lock_guard|unique_lock|scoped_lock|shared_lock)")
      if(hits)
        message(FATAL_ERROR "${source} uses a standard lock; outside foundation/ use foundation/Lock.h and "
                            "foundation/Condition.h: ${hits}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every folder that holds a CMakeLists.txt is part of the build or left out of it on purpose.
#
# The CMakeLists.txt files name their folders one by one with add_subdirectory(), so a folder that
# is missing stops the configure. A folder that a configuration does not build (the Qt folders in
# the core-only build, the tests in the fuzz build, the benchmarks without Google Benchmark) is
# named with corvina_leave_out() where that is decided. corvina_check_folders(), at the end of the
# top-level CMakeLists.txt, then fails the configure when a folder below the source root holds a
# CMakeLists.txt that nobody added and nobody left out. The test command configures every build
# each time it runs, so a new folder cannot pass it unbuilt.

# corvina_leave_out(folders...): folders of the current source folder that this configuration does
# not build, each with everything below it.
function(corvina_leave_out)
  foreach(folder IN LISTS ARGN)
    get_filename_component(path "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT IS_DIRECTORY "${path}")
      message(FATAL_ERROR "corvina_leave_out(${folder}): ${path} is not a folder")
    endif()
    set_property(GLOBAL APPEND PROPERTY CORVINA_LEFT_OUT_FOLDERS "${path}")
  endforeach()
endfunction()

# corvina_check_folders(): called once, after every add_subdirectory() of the source tree. Build
# trees (this one, and any folder with a CMakeCache.txt or a CMakeFiles folder), hidden folders and
# symbolic links are not looked into.
function(corvina_check_folders)
  set(added)
  set(pending "${CMAKE_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending folder)
    list(APPEND added "${folder}")
    get_property(below DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${below})
  endwhile()
  get_property(left_out GLOBAL PROPERTY CORVINA_LEFT_OUT_FOLDERS)

  set(forgotten)
  set(pending "${CMAKE_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending folder)
    if(folder IN_LIST left_out)
      continue()
    endif()
    if(EXISTS "${folder}/CMakeLists.txt" AND NOT folder IN_LIST added)
      file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${folder}")
      list(APPEND forgotten "${name}")
    endif()
    file(GLOB entries LIST_DIRECTORIES true "${folder}/*")
    foreach(entry IN LISTS entries)
      get_filename_component(name "${entry}" NAME)
      if(NOT IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}" OR name MATCHES "^\\."
          OR EXISTS "${entry}/CMakeCache.txt" OR IS_DIRECTORY "${entry}/CMakeFiles"
          OR "${entry}" PATH_EQUAL "${CMAKE_BINARY_DIR}")
        continue()
      endif()
      list(APPEND pending "${entry}")
    endforeach()
  endwhile()

  if(forgotten)
    list(JOIN forgotten ", " names)
    message(FATAL_ERROR "These folders hold a CMakeLists.txt that no add_subdirectory() adds: ${names}. "
      "Add each in its parent's CMakeLists.txt, or name it with corvina_leave_out() where a "
      "configuration leaves it out on purpose.")
  endif()
endfunction()

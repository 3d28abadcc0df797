# cmake -DDIR=<folder> -P ForbidQt.cmake: fails when a source of the folder includes a Qt header.
# A qt/ subfolder of a core folder holds the shell's Qt implementation of that folder's interfaces,
# a library of its own outside the core, and is not checked.
file(GLOB_RECURSE sources "${DIR}/*.h" "${DIR}/*.cpp")
list(FILTER sources EXCLUDE REGEX "^${DIR}/qt/")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/)")
  if(hits)
    message(FATAL_ERROR "${source} includes a Qt header, which a core library must not: ${hits}")
  endif()
endforeach()

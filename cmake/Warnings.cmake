# Every target of the project builds without a warning on g++ 12 and clang 14, in every build type.
# Warnings stop the build only when asked (CORVINA_WARNINGS_AS_ERRORS, which the test command turns
# on): a packager's build with another compiler or other flags still builds when that compiler has
# something new to say.
option(CORVINA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(CORVINA_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Lock-guarded state is checked by the compiler (see foundation/ThreadAnnotations.h).
  add_compile_options(-Wthread-safety)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # At -O3 (Release) g++ 12 warns inside libstdc++'s inlined vector and string code where nothing is
  # wrong: copies into a vector just grown, "literal" + std::string, strings in aggregate arrays
  # (known false positives of that compiler). The other builds keep these warnings: g++ at -O2
  # (RelWithDebInfo, the test command's build) and clang with the sanitizers.
  add_compile_options($<$<CONFIG:Release>:-Wno-array-bounds>
                      $<$<CONFIG:Release>:-Wno-stringop-overflow>
                      $<$<CONFIG:Release>:-Wno-stringop-overread>
                      $<$<CONFIG:Release>:-Wno-restrict>
                      $<$<CONFIG:Release>:-Wno-maybe-uninitialized>)
endif()

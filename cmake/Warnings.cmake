# Every target of the project builds without a warning on g++ 12 and clang 14.
add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Lock-guarded state is checked by the compiler (see foundation/ThreadAnnotations.h).
  add_compile_options(-Wthread-safety)
endif()

# Every target of the project builds warning-free with GCC; warnings are errors. The fuzzing
# build (clang) keeps the warnings but not the errors, since it is not the release compiler.
function(tw_set_warnings target)
  set(common -Wall -Wextra -Wpedantic -Wformat=2 -Wimplicit-fallthrough)
  set(cxx -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O3 reports impossible overlaps inside std::string's own copies.
    list(APPEND cxx -Wshadow=local -Wno-restrict)
  endif()
  if(NOT TW_BUILD_FUZZERS)
    list(APPEND common -Werror)
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${common} ${cxx}>
                                           $<$<COMPILE_LANGUAGE:C>:${common}>)
endfunction()

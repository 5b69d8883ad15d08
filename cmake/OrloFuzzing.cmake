# The fuzzing build: clang, every source instrumented for libFuzzer's coverage feedback and built
# with AddressSanitizer and UndefinedBehaviorSanitizer. The targets themselves live under fuzz/.
if(NOT ORLO_BUILD_FUZZERS)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORLO_BUILD_FUZZERS needs clang++ (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}: "
                      "configure a fresh build folder with CXX=clang++")
endif()
# The fuzzing build is a sanitizer build; OrloWarnings adds those options.
set(ORLO_SANITIZE ON)
add_compile_options(-fsanitize=fuzzer-no-link)

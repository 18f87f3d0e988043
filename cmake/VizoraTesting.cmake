find_package(GTest REQUIRED)
include(GoogleTest)

# vizora_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest program, its cases registered with CTest one by one. Test programs
# live in build/tests so that build/bin holds only what users run.
function(vizora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  vizora_sanitizer_defaults(${name})
  # Test code is compiled for quick building: what it measures and drives is the
  # product's libraries and programs, which keep the build's own optimisation. -Og
  # compiled the test code about a fifth quicker than -O1 in every build, and the suite
  # ran as fast (-O0 slowed the tests that compare pictures).
  target_compile_options(${name} PRIVATE -Og)
  # For the same reason the test code of the AddressSanitizer build leaves out the
  # undefined-behaviour checks, which took about 40 % of its compile time: the product's
  # libraries and programs keep them, and AddressSanitizer still checks the test code's
  # memory.
  if(VIZORA_SANITIZE STREQUAL "address")
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  # Timings measured from outside the program mean something only without a sanitizer.
  if(VIZORA_SANITIZE)
    target_compile_definitions(${name} PRIVATE VIZORA_SANITIZED=1)
  endif()
  # Each window test runs on an X display of its own (tests/support/own_display.sh),
  # so the window tests run side by side like the others.
  # They drive whole programs and are the longest tests, mostly waiting for a window:
  # a fresh tree, which has no timings yet, starts them first.
  set(properties COST 0)
  if("display" IN_LIST T_LABELS)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own_display.sh)
    set(properties COST 10)
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

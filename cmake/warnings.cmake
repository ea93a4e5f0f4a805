# Common compile settings for every Tavrin target.
add_library(tavrin_options INTERFACE)
target_compile_options(tavrin_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # Renders must be bit-for-bit repeatable: no fused multiply-add contraction, no fast-math.
  -ffp-contract=off -fno-fast-math)
# scripts/test turns this on for the release build, so a change that warns fails the tests.
option(TAVRIN_WERROR "Treat compiler warnings as errors" OFF)
if(TAVRIN_WERROR)
  target_compile_options(tavrin_options INTERFACE -Werror)
endif()
target_include_directories(tavrin_options INTERFACE ${PROJECT_SOURCE_DIR}/libs)
target_compile_definitions(tavrin_options INTERFACE
  TAVRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# tavrin_add_library(name SOURCES ... DEPS ...): a static library rooted at libs/.
function(tavrin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC tavrin_options ${ARG_DEPS})
endfunction()

# tavrin_add_test(name SOURCES ... DEPS ...): one GoogleTest program registered with CTest.
function(tavrin_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tavrin_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# tavrin_glob_library(name DEPS ...): a library made of every .cpp below the calling folder except
# tests/ and fuzz/, with one test program made of tests/*.cpp. New files are picked up at the next build.
function(tavrin_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz)/")
  if(srcs)
    tavrin_add_library(${name} SOURCES ${srcs} DEPS ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tavrin_options ${ARG_DEPS})
  endif()
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_srcs)
    tavrin_add_test(${name}_tests SOURCES ${test_srcs} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

# Common compile settings for every Tavrin target.
add_library(tavrin_options INTERFACE)
target_compile_options(tavrin_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # Renders must be bit-for-bit repeatable: no fused multiply-add contraction, no fast-math.
  -ffp-contract=off -fno-fast-math)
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

# Helpers that declare the project's own targets with the same warnings and
# sanitizer settings everywhere.

set(PM_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports false -Wrestrict/-Wstringop-overflow on std::string at -O3.
  list(APPEND PM_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
if(PM_FUZZ)
  # Everything is instrumented for coverage; only fuzz targets get the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PM_SANITIZE)
  add_compile_options(-fsanitize=${PM_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PM_SANITIZE})
  if(PM_SANITIZE MATCHES "address")
    # GCC 12 then reports uninitialized members inside the standard library
    # (std::regex's std::function) that are not.
    list(APPEND PM_WARNINGS -Wno-maybe-uninitialized)
  endif()
  if(PM_SANITIZE MATCHES "undefined")
    # Undefined behaviour stops the program, like the other sanitizers' reports.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# pm_library(NAME name SOURCES ... DEPS ... [PUBLIC_DEPS ...])
# Declares the library pm_<name>; headers are included as "conf/config.h".
function(pm_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target pm_${A_NAME})
  if(A_SOURCES)
    add_library(${target} STATIC ${A_SOURCES})
    target_compile_options(${target} PRIVATE ${PM_WARNINGS})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${A_PUBLIC_DEPS} ${A_DEPS})
  endif()
endfunction()

# pm_test(NAME name SOURCES ... DEPS ... [LABELS ...])
# A GoogleTest executable registered with CTest. Tests that need PostgreSQL
# carry the label "pg" so scripts/test can run them against its cluster;
# those with threads of their own or concurrent connections carry "threads"
# and also run under ThreadSanitizer. Every test links pm_test_unit (the
# assertions on results, the case-file reader of tests/support).
function(pm_test)
  if(NOT PM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${PM_WARNINGS})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} pm_test_unit GTest::gtest GTest::gtest_main
    GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE
    PM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${A_NAME} COMMAND ${A_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# pm_bench(NAME name SOURCES ... DEPS ...): a Google Benchmark executable,
# built by default and never run by the tests.
function(pm_bench)
  if(NOT PM_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${PM_WARNINGS})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# pm_fuzz(NAME name SOURCES ... DEPS ...): a libFuzzer target, only in a
# clang build configured with -DPM_FUZZ=ON. The target "fuzz" builds them
# all; scripts/test runs each with the seeds of fuzz/<name>_corpus beside
# its sources.
if(PM_FUZZ)
  add_custom_target(fuzz)
endif()
function(pm_fuzz)
  if(NOT PM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${PM_WARNINGS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  add_dependencies(fuzz ${A_NAME})
endfunction()

# Shared build rules: one static library per folder (sources globbed, so adding a file
# needs no edit here), the two kernel libraries over their five folders, and one GoogleTest
# executable per tests/test_*.cpp file.

add_library(vx_options INTERFACE)
target_compile_options(vx_options INTERFACE -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
target_compile_definitions(vx_options INTERFACE _GNU_SOURCE)
if(VX_SANITIZE)
  target_compile_options(vx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(vx_options INTERFACE -fsanitize=address,undefined)
endif()
# The ThreadSanitizer build: every library instrumented; only the test programs whose source
# holds a line "// test labels: ... tsan ..." are built (vx_tsan_tests builds them all) and
# listed for CTest. The others stay defined, outside "all", for the rules that name them.
option(VX_TSAN "Build with ThreadSanitizer; only the tests labelled tsan" OFF)
# A survey of every test program under ThreadSanitizer (outside CI): with VX_TSAN_ALL the
# unlabelled tests are built and listed too (CTest's label filter still picks the CI set).
option(VX_TSAN_ALL "With VX_TSAN, build and list every test program, not only those labelled tsan" OFF)
if(VX_TSAN)
  target_compile_options(vx_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vx_options INTERFACE -fsanitize=thread)
  add_custom_target(vx_tsan_tests)
endif()
option(VX_WERROR "Treat compiler warnings as errors" OFF)
if(VX_WERROR)
  target_compile_options(vx_options INTERFACE -Werror)
endif()
# The fuzz build (clang): every library instrumented for libFuzzer's coverage and checked by
# AddressSanitizer and UndefinedBehaviorSanitizer; the targets are listed for the CI run.
option(VX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VX_FUZZ)
  target_compile_options(vx_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(vx_options INTERFACE -fsanitize=address,undefined)
  add_custom_target(vx_fuzzers)
  set(VX_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz/targets.tsv)
  file(WRITE ${VX_FUZZ_LIST} "")
endif()

# vx_link_alone(<library>): a program made of every object of the library and what the library
# itself links, nothing else (built with the tests, in <build>/alone). A file of the library that
# calls into a library it does not link, or a library above it, breaks the build here.
function(vx_link_alone name)
  if(NOT VX_BUILD_TESTS)
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/alone/main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(${name}_alone ${main})
  target_link_libraries(${name}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  set_target_properties(${name}_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/alone)
endfunction()

# vx_library(<target> [LINKS libs...] [TEST_LINKS libs...] [TEST_ENV VAR=value...])
# Sources: *.cpp and *.c of the folder and of its linux/ platform layer.
# Tests: tests/test_<name>.cpp -> <target>_<name>, with tests/support/*.cpp linked into each.
function(vx_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;TEST_LINKS;TEST_ENV;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.c)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// this folder has no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vx_options ${ARG_LINKS})
  vx_link_alone(${name})
  vx_add_tests(${name} LINKS ${name} ${ARG_TEST_LINKS} ENV ${ARG_TEST_ENV})
  vx_add_fuzzers(${name} LINKS ${name} ${ARG_TEST_LINKS})
endfunction()

# vx_add_fuzzers(<prefix> LINKS libs...): fuzz/fuzz_<name>.cpp -> <prefix>_<name>_fuzz in
# <build>/fuzz, seeded from fuzz/seeds/<name>/; each line of VX_FUZZ_LIST names one.
function(vx_add_fuzzers prefix)
  if(NOT VX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" n ${n})
    set(exe ${prefix}_${n}_fuzz)
    add_executable(${exe} ${f})
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} vx_testSupport)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(vx_fuzzers ${exe})
    file(APPEND ${VX_FUZZ_LIST} "${exe}\t${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${n}\n")
  endforeach()
endfunction()

# vx_kernel_folder(<folder> [BASE files...]): this folder's share of the engine kernel. The
# files named after BASE go to vx_kernelBase; every other *.cpp and *.c of the folder and of its
# linux/ layer goes to vx_kernel. tests/test_<name>.cpp become vx_<folder>_<name>_test against
# the whole kernel.
function(vx_kernel_folder folder)
  cmake_parse_arguments(ARG "" "" "BASE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.c)
  set(base)
  foreach(f ${ARG_BASE})
    set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "vx_kernel_folder(${folder}): no base file ${f}")
    endif()
    list(APPEND base ${f})
  endforeach()
  if(base)
    list(REMOVE_ITEM srcs ${base})
    target_sources(vx_kernelBase PRIVATE ${base})
  endif()
  if(srcs)
    target_sources(vx_kernel PRIVATE ${srcs})
  endif()
  vx_add_tests(vx_${folder} LINKS vx_kernel)
  vx_add_fuzzers(vx_${folder} LINKS vx_kernel)
endfunction()

# vx_add_tests(<prefix> LINKS libs... [ENV VAR=value...])
# A test source may carry CTest labels in a line of its own: "// test labels: tsan other".
function(vx_add_tests prefix)
  if(NOT VX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS;ENV" ${ARGN})
  set(VX_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${VX_TEST_HOME})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(t ${tests})
    file(STRINGS ${t} label_line REGEX "^// test labels:" LIMIT_COUNT 1)
    set(labels "")
    if(label_line)
      string(REGEX REPLACE "^// test labels:[ ]*" "" labels "${label_line}")
      separate_arguments(labels)
    endif()
    set(tsan_skipped OFF)
    if(VX_TSAN AND NOT VX_TSAN_ALL AND NOT "tsan" IN_LIST labels)
      set(tsan_skipped ON)
    endif()
    set(label_property)
    if(labels)
      set(label_property LABELS "${labels}")
    endif()
    get_filename_component(n ${t} NAME_WE)
    string(REGEX REPLACE "^test_" "" n ${n})
    set(exe ${prefix}_${n}_test)
    add_executable(${exe} ${t} ${support})
    if(tsan_skipped)
      set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
    elseif(VX_TSAN)
      add_dependencies(vx_tsan_tests ${exe})
    endif()
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      VX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      VX_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
      VX_BINARY_ROOT="${CMAKE_BINARY_DIR}")
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} vx_testSupport GTest::gtest GTest::gtest_main)
    if(tsan_skipped)
      continue()
    endif()
    # vx_tests_<label> builds every test program with that label (and what they run)
    foreach(l ${labels})
      if(NOT TARGET vx_tests_${l})
        add_custom_target(vx_tests_${l})
      endif()
      add_dependencies(vx_tests_${l} ${exe})
    endforeach()
    # A home folder of the build's own, so no test writes into the real one (the package store,
    # the game's user folder and caches live under it).
    set(test_env "HOME=${VX_TEST_HOME}")
    if(ARG_ENV)
      list(APPEND test_env ${ARG_ENV})
    endif()
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 ${label_property} ENVIRONMENT "${test_env}")
  endforeach()
endfunction()

# vx_add_bench(<target> sources... LINKS libs...): a Google Benchmark program, release only.
# Every benchmark is listed in bench/benchmarks.txt of the build, which tools/bench-smoke runs
# (helper programs a benchmark starts are plain executables and not listed).
function(vx_add_bench name)
  if(NOT VX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} vx_testSupport vx_bench_compare benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY VX_BENCHMARKS ${name})
  get_property(deferred GLOBAL PROPERTY VX_BENCH_LIST_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY VX_BENCH_LIST_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vx_write_bench_list)
  endif()
endfunction()

function(vx_write_bench_list)
  get_property(names GLOBAL PROPERTY VX_BENCHMARKS)
  list(SORT names)
  list(JOIN names "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/bench/benchmarks.txt CONTENT "${text}\n" @ONLY)
endfunction()

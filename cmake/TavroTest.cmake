# tavro_add_test(<name> SOURCES <name>.cpp … LIBS lib … LABELS unit|backend|ui … [TIMEOUT s])
# One QtTest class registered with CTest under <name>, run offscreen. The tests of a folder are linked into one
# executable, bin/tavro_tests_<folder> (tavro_test_group gives its target), compiled in unity batches: one
# program and one moc step per folder instead of one per test, and the headers a folder's tests share parsed
# once per batch. CTest runs `tavro_tests_<folder> <name>`; tests/support/test_main.h registers each class
# under its file's name, which is why <name>.cpp must be among the sources. Tests labelled `backend` require
# the shared tavro-backend fixture (started once for the whole run by tests/support).

# Test programs reuse a precompiled header made once per level by a host target that links what they link: the
# widget set for tests of the ui, the plain set with the platform's modules for tests of the platform, data and
# logic (which get no widgets), the plain set alone for the rest. Without it, each of the hundred-odd test
# programs parsed Qt's headers again. A folder's program takes the highest level any of its tests asks for.
set(TAVRO_WIDGET_LEVEL_LIBS tavro_ui)
set(TAVRO_PLATFORM_LEVEL_LIBS tavro_logic tavro_data tavro_platform tavro_scripted_backend)
# QtTest's target defines each test's folders as macros (for QFINDTESTDATA, which no test uses); a header
# precompiled under one folder's values is refused by every other folder, so they are left out and three
# headers serve every folder.
get_target_property(tavro_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER tavro_qttest_defs EXCLUDE REGEX "^QT_TESTCASE_")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${tavro_qttest_defs}")
# The test programs' own code is compiled without optimisation: it is glue around the libraries, which keep
# their flags, and at -O2 the hundred-odd programs took about half of a two-core build of the tests.
set(TAVRO_TEST_OPT -O0)
function(tavro_test_pch_host out level)
  set(host tavro_test_pch_${level})
  if(NOT TARGET ${host})
    set(source ${CMAKE_BINARY_DIR}/tests/${host}.cpp)
    file(WRITE ${source} "// Host of the precompiled header of the test programs.\n")
    add_library(${host} STATIC ${source})
    # Made at the test programs' own optimisation level: a header precompiled at another is refused.
    target_compile_options(${host} PRIVATE ${TAVRO_TEST_OPT})
    if(level STREQUAL "widgets")
      target_link_libraries(${host} PRIVATE Qt6::Test tavro_ui QCoro6::Core)
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS} ${TAVRO_PCH_WIDGET_HEADERS} <QtTest>)
    elseif(level STREQUAL "platform")
      target_link_libraries(${host} PRIVATE Qt6::Test tavro_platform QCoro6::Core)
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS} <QtTest>)
    else()
      target_link_libraries(${host} PRIVATE Qt6::Test tavro_utils)
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS} <QtTest>)
    endif()
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# Everything the suite runs: every folder's test program, and (tests/support) the backend and its fixture.
# scripts/test builds this rather than the whole tree, which also holds the benchmarks.
add_custom_target(tavro_tests)

# The executable of the current folder's tests, made on first use.
function(tavro_test_group out)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(group tavro_tests_${folder})
  if(NOT TARGET ${group})
    add_executable(${group})
    add_dependencies(tavro_tests ${group})
    target_link_libraries(${group} PRIVATE tavro_test_main Qt6::Test)
    target_include_directories(${group} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_options(${group} PRIVATE ${TAVRO_TEST_OPT})
    # A header set that no longer fits (another flag or macro) would be parsed again without a word.
    target_compile_options(${group} PRIVATE -Winvalid-pch)
    # As in the libraries: coroutine frames in a batch may hold another file's file-local types.
    target_compile_options(${group} PRIVATE -Wno-subobject-linkage)
    set_target_properties(${group} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # The tests' classes are moc'ed into their own sources (`#include "x.moc"`), which leaves automoc's
    # mocs_compilation.cpp empty or nearly so: loading the precompiled header for it would cost seconds.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${group}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # No debug information in the optimised tree: about 150 MB a program with it. The sanitized build has line
    # tables only, kept so that a report names its lines.
    if(NOT TAVRO_SANITIZE)
      target_link_options(${group} PRIVATE -Wl,--strip-debug)
    endif()
    # The header set is chosen once the folder has named all its tests and their libraries.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tavro_finish_test_group ${group})")
  endif()
  set(${out} ${group} PARENT_SCOPE)
endfunction()

# The highest level any of the folder's tests asks for, read off the libraries they link.
function(tavro_finish_test_group group)
  get_target_property(libs ${group} LINK_LIBRARIES)
  set(level plain)
  foreach(lib ${libs})
    if(lib IN_LIST TAVRO_WIDGET_LEVEL_LIBS)
      set(level widgets)
    elseif(lib IN_LIST TAVRO_PLATFORM_LEVEL_LIBS AND NOT level STREQUAL "widgets")
      set(level platform)
    endif()
  endforeach()
  tavro_test_pch_host(host ${level})
  target_precompile_headers(${group} REUSE_FROM ${host})
endfunction()

function(tavro_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT "${name}.cpp" IN_LIST T_SOURCES)
    message(FATAL_ERROR "test ${name}: its class is registered under its file's name, so ${name}.cpp must be "
      "among its sources")
  endif()
  tavro_test_group(group)
  target_sources(${group} PRIVATE ${T_SOURCES})
  target_link_libraries(${group} PRIVATE ${T_LIBS})
  add_test(NAME ${name} COMMAND ${group} ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env QT_QPA_PLATFORM=offscreen TAVRO_ASSETS=${TAVRO_ASSETS_DIR} TAVRO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ${TAVRO_SANITIZER_ENV})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
  if("backend" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED tavro_backend
      ENVIRONMENT_MODIFICATION "TAVRO_TEST_BACKEND_ENV=set:${CMAKE_BINARY_DIR}/tavro-test-backend/env")
  endif()
endfunction()

# tavro_add_test(<name> SOURCES a.cpp … LIBS lib … LABELS unit|backend|ui …)
# One QtTest executable registered with CTest, run offscreen. Tests labelled `backend` require the
# shared tavro-backend fixture (started once for the whole run by tests/support).

# Test programs reuse a precompiled header made once per level by a host target that links what they link: the
# widget set for tests of the ui, the plain set with the platform's modules for tests of the platform, data and
# logic (which get no widgets), the plain set alone for the rest. Without it, each of the hundred-odd test
# programs parsed Qt's headers again.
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
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS} ${TAVRO_PCH_WIDGET_HEADERS})
    elseif(level STREQUAL "platform")
      target_link_libraries(${host} PRIVATE Qt6::Test tavro_platform QCoro6::Core)
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS})
    else()
      target_link_libraries(${host} PRIVATE Qt6::Test tavro_utils)
      target_precompile_headers(${host} PRIVATE ${TAVRO_PCH_HEADERS})
    endif()
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

function(tavro_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set(level plain)
  foreach(lib ${T_LIBS})
    if(lib IN_LIST TAVRO_WIDGET_LEVEL_LIBS)
      set(level widgets)
    elseif(lib IN_LIST TAVRO_PLATFORM_LEVEL_LIBS AND NOT level STREQUAL "widgets")
      set(level platform)
    endif()
  endforeach()
  tavro_test_pch_host(pch_host ${level})
  target_precompile_headers(${name} REUSE_FROM ${pch_host})
  target_compile_options(${name} PRIVATE ${TAVRO_TEST_OPT})
  # A test's classes are moc'ed into its own source (`#include "x.moc"`), which leaves automoc's
  # mocs_compilation.cpp empty or nearly so: loading the precompiled header for it cost seconds per program.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # A header set that no longer fits (another flag or macro) would be parsed again without a word.
  target_compile_options(${name} PRIVATE -Winvalid-pch)
  # Test programs carry no debug information: about 150 MB each with it, and nearly a hundred of them. The
  # sanitized build has line tables only, kept so that a report names its lines.
  if(NOT TAVRO_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
  add_test(NAME ${name} COMMAND ${name})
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

# tavro_add_test(<name> SOURCES a.cpp … LIBS lib … LABELS unit|backend|ui …)
# One QtTest executable registered with CTest, run offscreen. Tests labelled `backend` require the
# shared tavro-backend fixture (started once for the whole run by tests/support).
function(tavro_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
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

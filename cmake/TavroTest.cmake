# tavro_add_test(<name> SOURCES a.cpp … LIBS lib … LABELS unit|backend|ui …)
# One QtTest executable registered with CTest, run offscreen. Tests labelled `backend` require the
# shared tavro-backend fixture (started once for the whole run by tests/support).

# Test programs reuse one of three precompiled headers (the libraries' header sets), made once by a host target
# that links what they link: the widget set for tests of the ui, the plain set with the platform's modules
# for tests of the platform, data and logic (which get no widgets), the plain set alone for the rest. Without
# them, each of the hundred-odd test programs parsed Qt's headers again.
function(tavro_test_pch_host name)
  cmake_parse_arguments(H "WIDGETS" "" "LIBS" ${ARGN})
  set(src ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(WRITE ${src} "// A precompiled headers' host for the test programs.\n")
  add_library(${name} STATIC ${src})
  target_link_libraries(${name} PRIVATE Qt6::Test ${H_LIBS})
  if(H_WIDGETS)
    target_precompile_headers(${name} PRIVATE ${TAVRO_PCH_HEADERS} ${TAVRO_PCH_WIDGET_HEADERS})
  else()
    target_precompile_headers(${name} PRIVATE ${TAVRO_PCH_HEADERS})
  endif()
endfunction()
tavro_test_pch_host(tavro_test_pch LIBS tavro_utils)
tavro_test_pch_host(tavro_test_pch_platform LIBS tavro_platform QCoro6::Core)
tavro_test_pch_host(tavro_test_pch_widgets WIDGETS LIBS tavro_ui QCoro6::Core)
set(TAVRO_WIDGET_LEVEL_LIBS tavro_ui)
set(TAVRO_PLATFORM_LEVEL_LIBS tavro_logic tavro_data tavro_platform tavro_scripted_backend)

function(tavro_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set(pch_host tavro_test_pch)
  foreach(lib ${T_LIBS})
    if(lib IN_LIST TAVRO_WIDGET_LEVEL_LIBS)
      set(pch_host tavro_test_pch_widgets)
    elseif(lib IN_LIST TAVRO_PLATFORM_LEVEL_LIBS AND NOT pch_host STREQUAL tavro_test_pch_widgets)
      set(pch_host tavro_test_pch_platform)
    endif()
  endforeach()
  target_precompile_headers(${name} REUSE_FROM ${pch_host})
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

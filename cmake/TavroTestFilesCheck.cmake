# Script test of tavro_refuse_unnamed_test_files: configures small trees of test files and checks that a tree
# whose every test file is named passes, and that a file no CMakeLists names, beside named ones or in a
# folder without a CMakeLists.txt, fails the configure and is named in the message.
#   cmake -DWORK_DIR=<dir> -DGENERATOR=<generator> -P TavroTestFilesCheck.cmake
if(NOT WORK_DIR OR NOT GENERATOR)
  message(FATAL_ERROR "WORK_DIR and GENERATOR must be given")
endif()
get_filename_component(here ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)

# A project whose tests/ holds folder `a` (named by its CMakeLists) and the extra files given.
function(configure_tree name extra_files out_result out_output)
  set(src ${WORK_DIR}/${name}/src)
  file(REMOVE_RECURSE ${WORK_DIR}/${name})
  file(WRITE ${src}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
    "include(${here}/TavroTestFiles.cmake)\nadd_subdirectory(tests)\n")
  file(WRITE ${src}/tests/CMakeLists.txt
    "add_subdirectory(a)\ntavro_refuse_unnamed_test_files(\${CMAKE_CURRENT_SOURCE_DIR})\n")
  file(WRITE ${src}/tests/a/CMakeLists.txt
    "add_custom_target(probe_a SOURCES test_named.cpp ../shared/test_shared.cpp)\n")
  file(WRITE ${src}/tests/a/test_named.cpp "")
  file(WRITE ${src}/tests/shared/test_shared.cpp "")
  foreach(extra ${extra_files})
    file(WRITE ${src}/tests/${extra} "")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${WORK_DIR}/${name}/build -G ${GENERATOR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

configure_tree(named "" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree whose every test file is named failed to configure:\n${output}")
endif()

foreach(case "a/test_forgotten.cpp" "c/test_forgotten.cpp")
  string(REPLACE "/" "_" name ${case})
  configure_tree(${name} "${case};a/helper.cpp" result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "tests/${case}, named by no CMakeLists, did not fail the configure")
  endif()
  if(NOT output MATCHES "never be built" OR NOT output MATCHES "${case}")
    message(FATAL_ERROR "the failure for tests/${case} does not name it:\n${output}")
  endif()
  # Only the unnamed test file is named: not the named ones, nor a file that is not a test.
  if(output MATCHES "test_named|test_shared|helper")
    message(FATAL_ERROR "the failure for tests/${case} names other files:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

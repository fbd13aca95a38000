# korvane_add_test(NAME <target> LABEL <subsystem> [<window folder>] SOURCES ... LIBS ...)
# One GoogleTest executable; each test case becomes a CTest test with the
# subsystem's label (window tests also carry their folder's label, such as
# "dialogs", so one window folder can be run alone). Tests run offscreen with
# their own configuration folder (see tests/support, which also finds the
# shared fixtures).
function(korvane_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  list(GET T_LABEL 0 _first_label)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE korvane_testsupport ${T_LIBS})
  add_dependencies(${T_NAME} korvane_runtime)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${_first_label} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # The discovery passes one label only (its arguments lose a list's
  # escaping), so further labels are set by a script that runs after it.
  list(LENGTH T_LABEL _label_count)
  if(_label_count GREATER 1)
    set(_labels_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${_labels_script}
      "if(${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_script})
  endif()
endfunction()

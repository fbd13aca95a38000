# korvane_add_test(NAME <target> LABEL <subsystem> SOURCES ... LIBS ...)
# One GoogleTest executable; each test case becomes a CTest test with the
# subsystem's label. Tests run offscreen with their own configuration folder
# (see tests/support, which also finds the shared fixtures).
function(korvane_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE korvane_testsupport ${T_LIBS})
  add_dependencies(${T_NAME} korvane_runtime)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

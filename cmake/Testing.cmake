# kestrin_add_test(<target> [LABELS l...] [TIMEOUT s])
# One ctest entry per test executable: each Qt test process pays its start-up once.
# Widgets render offscreen, and nothing a test does touches the user's real data folders.
# A binary that skipped a case (a peer program or root missing) and failed none shows as
# skipped, not passed, though its other cases passed: what did not run must be seen. A failure
# always shows as a failure.
add_library(kestrin_skip_report OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/skip_report.cpp)
target_link_libraries(kestrin_skip_report PRIVATE GTest::gtest)
set_target_properties(kestrin_skip_report PROPERTIES EXCLUDE_FROM_ALL ON)
function(kestrin_add_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Still registered, so folders may set its properties; only never built.
  if(NOT KESTRIN_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set(sandbox ${CMAKE_BINARY_DIR}/test-home/${target})
  file(MAKE_DIRECTORY ${sandbox}/runtime ${sandbox}/data ${sandbox}/config ${sandbox}/state)
  # Qt insists that the runtime folder is private to its owner.
  file(CHMOD ${sandbox}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kestrin_skip_report>)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "kestrin-test: skipped "
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${sandbox}/runtime;XDG_DATA_HOME=${sandbox}/data;XDG_CONFIG_HOME=${sandbox}/config;XDG_STATE_HOME=${sandbox}/state;KESTRIN_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

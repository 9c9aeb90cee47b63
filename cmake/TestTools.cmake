# SPDX-License-Identifier: Apache-2.0
# Tools that only some tests need are looked for without REQUIRED. Without one, those tests are
# skipped: in their place a test of the same name that ctest reports as skipped, naming what is
# missing. With VORNCARDER_REQUIRE_ALL_TESTS (set in CI) a missing tool fails the configure
# instead, so nothing is skipped there unnoticed.
function(vorn_skip_tests name missing)
  if(VORNCARDER_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${name} need ${missing}, which was not found. Install it, or configure with "
      "-DVORNCARDER_REQUIRE_ALL_TESTS=OFF to skip those tests.")
  endif()
  message(STATUS "Skipping ${name}: ${missing} not found")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${missing} not found")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

# Gives the tests named the labels given, replacing those they have, after the tests that
# gtest_discover_tests finds at build time have been added (each kind of test is labelled in the
# directory it is built in; this is for single tests of another kind among them). ctest passes over a
# name that names no test; .ci/run fails on one, so that a renamed test cannot lose its labels unseen.
#   vorn_label_tests(LABELS <label>... TESTS <test>...)
function(vorn_label_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LABELS;TESTS")
  string(MD5 key "${arg_LABELS};${arg_TESTS}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/labels-${key}.cmake)
  set(content "")
  foreach(test IN LISTS arg_TESTS)
    string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES LABELS \"${arg_LABELS}\")\n")
  endforeach()
  file(WRITE ${script} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

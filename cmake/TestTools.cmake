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

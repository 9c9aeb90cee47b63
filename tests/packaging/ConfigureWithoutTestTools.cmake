# SPDX-License-Identifier: Apache-2.0
# Configures the project on a view of the system without the tools only tests, benchmarks, fuzzing,
# the Windows build and CI use: every file of the Debian packages in HIDE_LISTS (one package a line) is
# missing from a copy of /usr made of symbolic links, and the configure searches that copy instead of
# /usr (CMAKE_IGNORE_PREFIX_PATH, PATH). With -DBUILD_TESTING=OFF and with the tests asked for it must
# succeed (the latter leaving the tests out and naming their packages); with every test required it
# must fail, naming GoogleTest's package.
#   cmake -DSOURCE=<project> -DWORK=<dir> -DHIDE_LISTS=<file;...> -DCXX=<compiler>
#         -DGENERATOR=<generator> -DMAKE_PROGRAM=<program> -P ConfigureWithoutTestTools.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(view ${WORK}/usr)

set(packages "")
foreach(list IN LISTS HIDE_LISTS)
  file(STRINGS ${list} lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" package)
    if(NOT package STREQUAL "")
      list(APPEND packages ${package})
    endif()
  endforeach()
endforeach()

# Hidden files as variables "hidden:<path>", their directories as "partial:<path>": look-ups in
# constant time, for directories of thousands of entries.
set(hidden_count 0)
foreach(package IN LISTS packages)
  execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    continue()  # not installed: hidden already
  endif()
  string(REPLACE "\n" ";" files "${files}")
  foreach(path IN LISTS files)
    # Merged /usr: /bin, /lib and /sbin are /usr's.
    string(REGEX REPLACE "^/(bin|lib|lib64|sbin)/" "/usr/\\1/" path "${path}")
    if(NOT path MATCHES "^/usr/" OR (IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}"))
      continue()
    endif()
    set("hidden:${path}" 1)
    math(EXPR hidden_count "${hidden_count} + 1")
    cmake_path(GET path PARENT_PATH parent)
    while(NOT parent STREQUAL "/usr" AND NOT DEFINED "partial:${parent}")
      set("partial:${parent}" 1)
      cmake_path(GET parent PARENT_PATH parent)
    endwhile()
  endforeach()
endforeach()
if(hidden_count EQUAL 0)
  message(FATAL_ERROR "none of the packages ${packages} is installed: nothing to hide")
endif()

# Links to every entry of a directory, but a directory holding hidden files is made anew.
function(mirror directory)
  string(REPLACE "/usr" "${view}" copy "${directory}")
  file(MAKE_DIRECTORY "${copy}")
  file(GLOB entries LIST_DIRECTORIES true "${directory}/*")
  # A '[' (/usr/bin/[) would join the list's following elements into one: encoded while split.
  string(REPLACE "[" "<bracket>" entries "${entries}")
  foreach(entry IN LISTS entries)
    string(REPLACE "<bracket>" "[" entry "${entry}")
    if(DEFINED "hidden:${entry}")
      continue()
    elseif(DEFINED "partial:${entry}" AND NOT IS_SYMLINK "${entry}")
      mirror("${entry}")
    else()
      cmake_path(GET entry FILENAME name)
      file(CREATE_LINK "${entry}" "${copy}/${name}" SYMBOLIC)
    endif()
  endforeach()
endfunction()
mirror(/usr)

# Configures into ${WORK}/<name> with the options given, searching the view only.
function(configure name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PATH=${view}/bin
      ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${name} -G ${GENERATOR} ${ARGN}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/" -DCMAKE_PREFIX_PATH=${view} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}${errors}" PARENT_SCOPE)
endfunction()

configure(without-tests -DBUILD_TESTING=OFF)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configure with BUILD_TESTING=OFF and ${hidden_count} files of ${packages} "
    "hidden failed (${result}):\n${output}")
endif()

# As the default preset asks (tests and benchmarks on): the build goes on without them, and the
# summary names the Debian packages and the list that has them.
configure(tests-asked -DVORNCARDER_BUILD_BENCHMARKS=ON)
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
foreach(expected IN ITEMS "libgtest-dev libgmock-dev, in .ci/packages/test.txt: bash .ci/install-deps test"
    "Debian: libbenchmark-dev" "disabled: * Tests, the test suite")
  string(FIND "${flat}" "${expected}" at)
  if(result EQUAL 0 AND at EQUAL -1)
    set(result "no '${expected}' in the output")
  endif()
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configure with tests asked for and the test tools hidden: ${result}\n${output}")
endif()

# In CI a missing test tool is an error, and the error names the package.
configure(tests-required -DVORNCARDER_REQUIRE_ALL_TESTS=ON)
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
string(FIND "${flat}" "not found (Debian: libgtest-dev libgmock-dev" at)
if(result EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the configure with VORNCARDER_REQUIRE_ALL_TESTS and the test tools hidden "
    "succeeded or did not name libgtest-dev (${result}):\n${output}")
endif()

file(REMOVE_RECURSE ${WORK})  # passed: nothing of it is looked at again
message(STATUS "configured with ${hidden_count} files of the test tools hidden: without tests, with tests "
  "asked for (left out, their packages named) and with every test required (refused)")

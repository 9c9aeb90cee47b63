# SPDX-License-Identifier: Apache-2.0
# Builds the README's host example (its first ```cpp block) as a user would, against the public
# header only, and runs it against the build's plug-in and simulated card: found through
# LD_LIBRARY_PATH it acquires and exits with 0; not found, or with no card answering, it says why
# and exits with 1 (no crash).
#   cmake -DREADME=<README.md> -DCXX=<compiler> [-DFLAGS=<compiler and linker flags>]
#         -DINCLUDE=<include dir> -DLIB=<build lib dir> -DWORK=<dir> -P HostExample.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${README} readme)
string(FIND "${readme}" "```cpp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no cpp block")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" length)
string(SUBSTRING "${rest}" 0 ${length} source)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/host.cpp "${source}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror ${flags} host.cpp -I ${INCLUDE} -ldl -o host
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE built ERROR_VARIABLE build_errors)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README's host example does not build:\n${build_errors}")
endif()

set(problems "")
# name | environment | exit status | text standard error must hold
set(runs
  "found|LD_LIBRARY_PATH=${LIB},RMID_SIM_FAST=1|0|"
  "not found|LD_LIBRARY_PATH=|1|cannot load the plug-in: libVornCarder.so.1"
  "no card|LD_LIBRARY_PATH=${LIB},RMID_SIM_FAULTS=no-device|1|no card found")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" fields "${run}")
  list(GET fields 0 name)
  list(GET fields 1 environment)
  list(GET fields 2 expected_status)
  list(GET fields 3 expected_error)
  string(REPLACE "," ";" environment "${environment}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=RMID_SIM_FAST --unset=RMID_SIM_FAULTS ${environment} ./host
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status STREQUAL expected_status)
    string(APPEND problems "${name}: exit status ${status}, not ${expected_status}\n${errors}\n")
  elseif(expected_error AND NOT errors MATCHES "${expected_error}")
    string(APPEND problems "${name}: standard error lacks '${expected_error}':\n${errors}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()

# SPDX-License-Identifier: Apache-2.0
# Checks the symbols a built library offers a host and takes from the driver.
#   cmake -DLIBRARY=<file> -DEXPECTED=<list file> -DDRIVER_HEADER=<RMidDriver.h>
#         -DFORMAT=elf|pe -DNM=<nm> -DREADER=<readelf for elf, objdump for pe>
#         -DDRIVER=<driver file name> -P CheckExports.cmake
# Passes when the library exports exactly the names in EXPECTED (lines marked
# [elf] only count for ELF), imports every function of DRIVER_HEADER from
# DRIVER and defines none of them itself.
cmake_minimum_required(VERSION 3.25)

function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed (${result}): ${errors}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# The first field of each line of nm's POSIX format: the symbol names.
function(nm_symbols output)
  run_tool(text ${NM} --format=posix ${ARGN} ${LIBRARY})
  string(REGEX MATCHALL "(^|\n)[^ \t\n]+" names "${text}")
  string(REPLACE "\n" "" names "${names}")
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# Adds the names after HEADING to problems, under HEADING, if there are any.
function(report heading)
  if(ARGN)
    list(JOIN ARGN "\n  " text)
    set(problems "${problems}${heading}:\n  ${text}\n" PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS ${EXPECTED} expected_lines REGEX "^[^#]")
set(expected "")
foreach(line IN LISTS expected_lines)
  if(FORMAT STREQUAL "elf" OR NOT line MATCHES "\\[elf\\]$")
    string(REGEX MATCH "^[^ \t]+" name "${line}")
    list(APPEND expected ${name})
  endif()
endforeach()

file(STRINGS ${DRIVER_HEADER} declarations REGEX "^RMIDDRIVER_API")
string(REGEX MATCHALL "RMid[A-Za-z]+\\(" driver_functions "${declarations}")
string(REPLACE "(" "" driver_functions "${driver_functions}")

set(problems "")
if(FORMAT STREQUAL "elf")
  nm_symbols(exported --dynamic --defined-only)
  nm_symbols(imported --dynamic --undefined-only)
  list(FILTER imported INCLUDE REGEX "^RMid")
  nm_symbols(defined --defined-only)
  list(FILTER defined INCLUDE REGEX "RMid")
  report("defines driver symbols" ${defined})
  run_tool(dynamic ${READER} --dynamic ${LIBRARY})
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${DRIVER}\\]")
    string(APPEND problems "does not depend on ${DRIVER}\n")
  endif()
elseif(FORMAT STREQUAL "pe")
  # Import stubs of the driver's functions are defined in a DLL's symbol
  # table, so what counts is that the functions come from the driver's DLL.
  run_tool(headers ${READER} --private-headers ${LIBRARY})
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exported "${table}")
  string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" exported "${exported}")
  string(REGEX MATCH "DLL Name: ${DRIVER}\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" imported "${table}")
  string(REGEX REPLACE "\t[0-9a-f]+\t +[0-9]+ +" "" imported "${imported}")
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
report("exported but not public API" ${unexpected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
report("public API not exported" ${missing})
set(not_imported ${driver_functions})
list(REMOVE_ITEM not_imported ${imported})
report("driver functions not imported from ${DRIVER}" ${not_imported})

if(problems)
  message(FATAL_ERROR "${LIBRARY}\n${problems}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: exports exactly the ${count} public symbols, imports the driver from ${DRIVER}")

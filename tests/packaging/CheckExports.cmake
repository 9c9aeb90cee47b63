# Checks the symbols a built library offers a host.
#   cmake -DLIBRARY=<file> -DEXPECTED=<list file> -DFORMAT=elf|pe -DNM=<nm>
#         -DREADER=<readelf for elf, objdump for pe> -DDRIVER=<file name> -P CheckExports.cmake
# Passes when the library exports exactly the names in EXPECTED, defines no
# RMid* symbol at all (not even a local one) and imports the driver from
# DRIVER.
cmake_minimum_required(VERSION 3.25)

function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed (${result}): ${errors}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# First field of each line of nm's POSIX format: the symbol names.
function(defined_symbols output)
  run_tool(text ${NM} --defined-only --format=posix ${ARGN} ${LIBRARY})
  string(REGEX REPLACE "[ \t][^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" names "${text}")
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

file(STRINGS ${EXPECTED} expected_lines REGEX "^[^#]")
set(expected "")
foreach(line IN LISTS expected_lines)
  string(REGEX MATCH "^[^ \t]+" name "${line}")
  list(APPEND expected ${name})
endforeach()

if(FORMAT STREQUAL "elf")
  defined_symbols(exported --dynamic)
  run_tool(dependencies ${READER} --dynamic ${LIBRARY})
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]+)\\]" needed "${dependencies}")
  string(REGEX REPLACE "\\(NEEDED\\)[^[]*\\[([^]]+)\\]" "\\1" needed "${needed}")
elseif(FORMAT STREQUAL "pe")
  run_tool(headers ${READER} --private-headers ${LIBRARY})
  # Export table entries look like "\t[   3] CreateCarder".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\\] [^\n]+" exported "${table}")
  string(REGEX REPLACE "\\] " "" exported "${exported}")
  string(REGEX MATCHALL "DLL Name: [^\n]+" needed "${headers}")
  string(REGEX REPLACE "DLL Name: " "" needed "${needed}")
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(problems "")
if(unexpected)
  list(JOIN unexpected "\n  " text)
  string(APPEND problems "exported but not public API:\n  ${text}\n")
endif()
if(missing)
  list(JOIN missing "\n  " text)
  string(APPEND problems "public API not exported:\n  ${text}\n")
endif()

defined_symbols(all_defined)
list(FILTER all_defined INCLUDE REGEX "^_*RMid")
if(all_defined)
  list(JOIN all_defined "\n  " text)
  string(APPEND problems "defines driver symbols:\n  ${text}\n")
endif()

if(NOT DRIVER IN_LIST needed)
  string(APPEND problems "does not import the driver from ${DRIVER} (imports: ${needed})\n")
endif()

if(problems)
  message(FATAL_ERROR "${LIBRARY}\n${problems}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: exports exactly the ${count} public symbols and imports ${DRIVER}")

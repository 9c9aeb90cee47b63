# SPDX-License-Identifier: Apache-2.0
# A packager's build and install, in each library-directory layout of LAYOUTS: configured with
# -DBUILD_TESTING=OFF, built, and installed with DESTDIR, once as a plain install and once with
# -DVORNCARDER_INSTALL_SIMULATOR=OFF (the simulated card then added with --component Simulator).
# One build tree serves every layout: a new layout rebuilds only what the install directories reach.
# Each installed tree must have
#   - no libRMidDriver* in a directory the system's loader searches by default (its own search
#     path, /etc/ld.so.conf), for the prefix the package is built for;
#   - safe run paths in every ELF file (CheckRunPaths.cmake);
#   - an installed vorn-acquire that acquires with --simulator (RunTool.cmake), and that without it
#     names --simulator and where the simulated card is (or that it is not installed);
#   - vorn-acquire and vorn-plot that print the project's version.
# A layout is PREFIX|LIBDIR, LIBDIR empty for GNUInstallDirs' default for the prefix; EXPECT_LIBDIR
# names what that default must be.
#   cmake -DSOURCE=<project> -DWORK=<dir> "-DLAYOUTS=<prefix>|<libdir>;..." -DEXPECT_LIBDIR=<dir>
#         -DVERSION=<x.y.z> -DCXX=<compiler> -DGENERATOR=<generator> -DMAKE_PROGRAM=<program>
#         -DREADELF=<readelf> -DJOBS=<n> -P PackageLayouts.cmake
cmake_minimum_required(VERSION 3.25)

set(here ${CMAKE_CURRENT_LIST_DIR})
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

# The directories the loader searches without being told: its built-in list and ld.so.conf's.
execute_process(COMMAND /lib64/ld-linux-x86-64.so.2 --help OUTPUT_VARIABLE loader_help ERROR_QUIET)
string(REGEX MATCHALL "\n  (/[^ \n]+) \\(system search path\\)" system_dirs "${loader_help}")
string(REGEX REPLACE "\n  (/[^ \n]+) \\(system search path\\)" "\\1" system_dirs "${system_dirs}")
execute_process(COMMAND ldconfig -v -N -X OUTPUT_VARIABLE ldconfig_dirs ERROR_QUIET)
string(REGEX MATCHALL "(^|\n)/[^:\n]+:" ldconfig_dirs "${ldconfig_dirs}")
string(REGEX REPLACE "(^|\n)(/[^:\n]+):" "\\2" ldconfig_dirs "${ldconfig_dirs}")
set(loader_dirs "")
foreach(dir IN LISTS system_dirs ldconfig_dirs)
  # Merged /usr: /lib is /usr/lib.
  string(REGEX REPLACE "^/(lib[^/]*)" "/usr/\\1" dir "${dir}")
  list(APPEND loader_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES loader_dirs)
if(NOT "/usr/lib" IN_LIST loader_dirs)
  message(FATAL_ERROR "the loader's default directories were not found (got '${loader_dirs}')")
endif()

# Fails if a simulated driver under DESTDIR lies where the loader finds it for the installed system,
# or directly in a subdirectory the loader tries for the machine's capabilities.
function(check_no_driver_in_loader_dirs destdir)
  file(GLOB_RECURSE drivers LIST_DIRECTORIES false RELATIVE ${destdir} ${destdir}/*libRMidDriver*)
  foreach(driver IN LISTS drivers)
    cmake_path(GET driver PARENT_PATH dir)
    string(REGEX REPLACE "^/?(lib[^/]*)" "/usr/\\1" dir "/${dir}")
    string(REGEX REPLACE "/(tls|x86_64|haswell|glibc-hwcaps/[^/]+)$" "" capability_parent "${dir}")
    if(dir IN_LIST loader_dirs OR capability_parent IN_LIST loader_dirs)
      message(FATAL_ERROR "${driver} is installed where the system's loader finds it (${dir})")
    endif()
  endforeach()
endfunction()

# Runs vorn-acquire without options: it must exit with 1 and EXPECT_ERROR on standard error.
function(check_tool_fails tool expect_error)
  execute_process(COMMAND ${tool} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_QUIET
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 1 OR NOT errors MATCHES "${expect_error}")
    message(FATAL_ERROR "${tool}: exit status ${result}, not 1, or standard error lacks '${expect_error}':\n${errors}")
  endif()
endfunction()

function(check_versions bindir)
  foreach(tool IN ITEMS vorn-acquire vorn-plot)
    execute_process(COMMAND ${bindir}/${tool} --version RESULT_VARIABLE result OUTPUT_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT output STREQUAL "${tool} (VornCarder) ${VERSION}\n")
      message(FATAL_ERROR "${bindir}/${tool} --version: exit status ${result}, '${output}'")
    endif()
  endforeach()
endfunction()

function(check_acquires tool work)
  run("the installed ${tool} --simulator" ${CMAKE_COMMAND} -DTOOL=${tool} -DWORK=${work}
    -DARGS=--simulator -DDATA=acquisition.sigmf-data -DBYTES=40000000 -DSUMMARY=UTF-8
    -P ${here}/../tool/RunTool.cmake)
endfunction()

set(first TRUE)
foreach(layout IN LISTS LAYOUTS)
  string(REPLACE "|" ";" layout "${layout}")
  list(GET layout 0 prefix)
  list(LENGTH layout fields)
  set(libdir_option -UCMAKE_INSTALL_LIBDIR)
  if(fields GREATER 1)
    list(GET layout 1 libdir)
    if(NOT libdir STREQUAL "")
      set(libdir_option -DCMAKE_INSTALL_LIBDIR=${libdir})
    endif()
  endif()
  foreach(with_simulator IN ITEMS ON OFF)
    run("configure for ${prefix} (${libdir_option}, simulator ${with_simulator})"
      ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=${prefix} ${libdir_option}
      -DVORNCARDER_INSTALL_SIMULATOR=${with_simulator})
    # What the configure chose, as the install directories the checks look in.
    file(STRINGS ${build}/CMakeCache.txt libdir_line REGEX "^CMAKE_INSTALL_LIBDIR:")
    string(REGEX REPLACE "^[^=]*=" "" libdir "${libdir_line}")
    if(libdir_option STREQUAL "-UCMAKE_INSTALL_LIBDIR" AND NOT libdir STREQUAL EXPECT_LIBDIR)
      message(FATAL_ERROR "the library directory for prefix ${prefix} is ${libdir}, not ${EXPECT_LIBDIR}")
    endif()
    run("build for ${prefix}/${libdir}" ${CMAKE_COMMAND} --build ${build} --parallel ${JOBS})

    string(MAKE_C_IDENTIFIER "${prefix}/${libdir}/simulator-${with_simulator}" name)
    set(destdir ${WORK}/${name})
    set(root ${destdir}${prefix})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir} ${CMAKE_COMMAND} --install ${build}
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "DESTDIR=${destdir} cmake --install failed (${result}):\n${errors}")
    endif()

    set(tool ${root}/bin/vorn-acquire)
    foreach(file IN ITEMS bin/vorn-acquire bin/vorn-plot ${libdir}/libVornCarder.so.1 include/VornCarder.h)
      if(NOT EXISTS ${root}/${file})
        message(FATAL_ERROR "${file} is not installed under ${root}")
      endif()
    endforeach()
    check_no_driver_in_loader_dirs(${destdir})
    run("the run-path check of ${root}" ${CMAKE_COMMAND} -DROOT=${root} -DMODE=install -DREADELF=${READELF}
      -P ${here}/CheckRunPaths.cmake)
    check_versions(${root}/bin)

    set(simulator ${root}/${libdir}/vorncarder/simulator/libRMidDriver.so)
    if(with_simulator)
      if(NOT EXISTS ${simulator})
        message(FATAL_ERROR "a plain install left out the simulated card ${simulator}")
      endif()
      check_tool_fails(${tool} "--simulator \\(${simulator}\\)")
    else()
      file(GLOB_RECURSE drivers ${destdir}/*libRMidDriver*)
      if(drivers)
        message(FATAL_ERROR "with VORNCARDER_INSTALL_SIMULATOR=OFF a plain install installed ${drivers}")
      endif()
      check_tool_fails(${tool} "--simulator \\(not installed here")
      run("the install of the component Simulator" ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
        ${CMAKE_COMMAND} --install ${build} --component Simulator)
      check_no_driver_in_loader_dirs(${destdir})
    endif()
    check_acquires(${tool} ${WORK}/run-${name})

    # A tool with nothing of its installation around it says where it looked.
    if(first)
      set(first FALSE)
      file(COPY ${tool} DESTINATION ${WORK}/alone/bin)
      check_tool_fails(${WORK}/alone/bin/vorn-acquire "${WORK}/alone/bin/libVornCarder.so.1: not found\n.*--library PATH")
    endif()
  endforeach()
endforeach()
# Passed: the builds, installs and recordings go (a failure keeps them to be looked at).
file(REMOVE_RECURSE ${WORK})
message(STATUS "installed and ran in the layouts ${LAYOUTS}")

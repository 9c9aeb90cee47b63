# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix, or builds and runs the consumer
# project against that prefix.
#   -DACTION=install -DBUILD_DIR=<build tree> -DPREFIX=<dir>
#   -DACTION=remove -DPREFIX=<dir>   (once every test of the installed tree has run)
#   -DACTION=consume -DPREFIX=<dir> -DLIBDIR=<lib dir under prefix> -DSOURCE=<consumer source>
#     -DSUPPORT=<dir of DynamicLibrary.h> -DWORK=<scratch dir> -DFIND_WITH=cmake|pkg-config
#     -DGENERATOR=<generator> -DCXX=<compiler> -DCXX_FLAGS=<flags> -DLINKER_FLAGS=<flags>
#     -DBUILD_TYPE=<type> -DSIMULATOR_DIR=<simulated card's dir under prefix>
#     [-DTOOLCHAIN=<file> "-DEMULATOR=<command>" -DBINDIR=<bin dir under prefix> -DSUFFIX=<executable suffix>]
#   The consumer is linked and run with the simulated card as RMidDriver: the installed library
#   does not find it on its own, so LD_LIBRARY_PATH names its directory, as for any host on a
#   machine without the vendor's driver. A cross-built consumer gets the installed DLLs, the
#   simulated card's among them, beside it, where a Windows host keeps them, and runs under the
#   emulator.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed (${result})")
  endif()
endfunction()

if(ACTION STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
elseif(ACTION STREQUAL "consume")
  file(REMOVE_RECURSE ${WORK})
  set(toolchain "")
  if(TOOLCHAIN)
    # The prefix as a staging prefix: the toolchain searches its own root
    # only, except there.
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_STAGING_PREFIX=${PREFIX})
  endif()
  # Only the installed tree may be found: no package registry, no other
  # pkg-config directories.
  set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
  set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${SIMULATOR_DIR})
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
    -DCONSUMER_FIND_WITH=${FIND_WITH}
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCONSUMER_SUPPORT_DIR=${SUPPORT}
    -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    ${toolchain})
  run(${CMAKE_COMMAND} --build ${WORK})
  if(TOOLCHAIN)
    file(GLOB dlls ${PREFIX}/${BINDIR}/*.dll ${PREFIX}/${SIMULATOR_DIR}/*.dll)
    file(COPY ${dlls} DESTINATION ${WORK})
  endif()
  run(${EMULATOR} ${WORK}/consumer${SUFFIX})
  file(REMOVE_RECURSE ${WORK})  # passed: a failure keeps the consumer's build to be looked at
elseif(ACTION STREQUAL "remove")
  file(REMOVE_RECURSE ${PREFIX})
else()
  message(FATAL_ERROR "ACTION must be install, consume or remove, not '${ACTION}'")
endif()

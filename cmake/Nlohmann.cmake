# SPDX-License-Identifier: Apache-2.0
# nlohmann-json (Debian's nlohmann-json3-dev), as the target nlohmann_json::nlohmann_json: it writes and
# reads the SigMF metadata of recordings. The library is header-only and the same for every target, so a
# cross build takes Debian's nlohmann/ headers too, through a directory that holds nothing else: the build
# machine's whole include directory would hide the target's own C library headers.
if(CMAKE_CROSSCOMPILING)
  find_path(VORN_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VORN_NLOHMANN_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (bash .ci/install-deps)")
  endif()
  set(vorn_json_headers ${PROJECT_BINARY_DIR}/nlohmann-json-headers)
  file(MAKE_DIRECTORY ${vorn_json_headers})
  file(CREATE_LINK ${VORN_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann ${vorn_json_headers}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${vorn_json_headers})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()

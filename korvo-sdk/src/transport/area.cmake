# Binary JSON replies are parsed by libbson; the socket request context uses
# Qt's WebSocket.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVO_LIBBSON REQUIRED IMPORTED_TARGET libbson-1.0)
target_link_libraries(${KORVO_FLOOR_OF_transport} PRIVATE PkgConfig::KORVO_LIBBSON)

# The server public keys built into the client: a file of PEM public-key
# blocks, given at configure time (the keys of the server the build talks to).
# Without one the build carries no built-in keys and out-of-session requests
# use only the keys handed in at run time.
set(KORVO_SERVER_KEYS_FILE "" CACHE FILEPATH
    "PEM file with the built-in server public keys, in their fixed order")
set(_korvo_server_keys_entries "")
if(KORVO_SERVER_KEYS_FILE)
  file(READ "${KORVO_SERVER_KEYS_FILE}" _korvo_server_keys_text)
  string(REGEX MATCHALL "-----BEGIN PUBLIC KEY-----[^-]+-----END PUBLIC KEY-----"
         _korvo_server_keys_blocks "${_korvo_server_keys_text}")
  foreach(block IN LISTS _korvo_server_keys_blocks)
    string(REPLACE "\n" "\\n" block "${block}")
    string(APPEND _korvo_server_keys_entries "    \"${block}\\n\",\n")
  endforeach()
endif()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/transport/KorvoBuiltInServerKeys.h"
     CONTENT "#pragma once\n// Generated from KORVO_SERVER_KEYS_FILE at configure time.\nstatic const char *const korvoBuiltInServerKeys[] = {\n@_korvo_server_keys_entries@    nullptr,\n};\n"
     @ONLY)
target_include_directories(${KORVO_FLOOR_OF_transport} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")

# The system's web socket lives here as well.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
target_link_libraries(${KORVO_FLOOR_OF_transport} PUBLIC Qt6::WebSockets)

# The crypto interface over the crypto library.
#
# The identifier salt is part of the deployment: every device and the server
# must use the same 31 printable ASCII characters. It reaches the code as hex
# in a generated header, so any character is safe in it.
set(KORVO_ID_HASH_SALT "KorvoIdentifierHashSalt/v1.2016"
    CACHE STRING "Fixed salt of the salted identifier hash (31 printable ASCII characters)")
string(LENGTH "${KORVO_ID_HASH_SALT}" _korvo_id_salt_len)
if(NOT _korvo_id_salt_len EQUAL 31 OR NOT KORVO_ID_HASH_SALT MATCHES "^[ -~]+$")
  message(FATAL_ERROR "KORVO_ID_HASH_SALT must be 31 printable ASCII characters")
endif()
string(HEX "${KORVO_ID_HASH_SALT}" KORVO_ID_HASH_SALT_HEX)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/crypto/KorvoIdHashSalt.h"
     CONTENT "#pragma once\n// Generated from KORVO_ID_HASH_SALT at configure time.\n#define KORVO_ID_HASH_SALT_HEX \"@KORVO_ID_HASH_SALT_HEX@\"\n"
     @ONLY)
target_include_directories(${KORVO_FLOOR_OF_crypto} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")

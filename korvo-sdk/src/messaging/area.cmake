# The account keeps its network's image, stored as JPEG.
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(${KORVO_FLOOR_OF_messaging} PUBLIC Qt6::Gui)

# The member salt of one-to-one conversation identifiers is part of the
# deployment: both sides of a conversation must derive the same identifier,
# so every client of a network uses the same 17 printable ASCII characters.
set(KORVO_MEMBER_ID_SALT "KorvoMemberSalt/1"
    CACHE STRING "Fixed salt of member-derived conversation identifiers (17 printable ASCII characters)")
string(LENGTH "${KORVO_MEMBER_ID_SALT}" _korvo_member_salt_len)
if(NOT _korvo_member_salt_len EQUAL 17 OR NOT KORVO_MEMBER_ID_SALT MATCHES "^[ -~]+$")
  message(FATAL_ERROR "KORVO_MEMBER_ID_SALT must be 17 printable ASCII characters")
endif()
string(HEX "${KORVO_MEMBER_ID_SALT}" KORVO_MEMBER_ID_SALT_HEX)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/messaging/KorvoMemberIdSalt.h"
     CONTENT "#pragma once\n// Generated from KORVO_MEMBER_ID_SALT at configure time.\n#define KORVO_MEMBER_ID_SALT_HEX \"@KORVO_MEMBER_ID_SALT_HEX@\"\n"
     @ONLY)
target_include_directories(${KORVO_FLOOR_OF_messaging} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")

# Control messages own a message body and name their kinds in their headers.
target_link_libraries(${KORVO_FLOOR_OF_messaging} PUBLIC korvo_formats)

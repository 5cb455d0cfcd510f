# scrypt comes from libscrypt (no pkg-config file), bcrypt "$2y$" from libxcrypt.
find_path(LIBSCRYPT_INCLUDE_DIR libscrypt.h REQUIRED)
find_library(LIBSCRYPT_LIBRARY scrypt REQUIRED)
pkg_check_modules(LIBXCRYPT REQUIRED IMPORTED_TARGET libxcrypt)

if(TARGET korvocrypto)
  get_target_property(_korvocrypto_type korvocrypto TYPE)
  if(_korvocrypto_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(korvocrypto INTERFACE "${LIBSCRYPT_LIBRARY}" PkgConfig::LIBXCRYPT)
  else()
    target_include_directories(korvocrypto PRIVATE "${LIBSCRYPT_INCLUDE_DIR}")
    target_link_libraries(korvocrypto PUBLIC "${LIBSCRYPT_LIBRARY}" PkgConfig::LIBXCRYPT)
  endif()
endif()

# Say at configure time which FIPS behaviour this build of the crypto engine has.
if(KORVO_REQUIRE_FIPS)
  message(STATUS "korvocrypto: FIPS mode required (the engine stops the process without it)")
else()
  message(STATUS "korvocrypto: FIPS mode when available, else libcrypto's default provider")
endif()

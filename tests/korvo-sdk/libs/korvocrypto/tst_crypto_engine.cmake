# A small program whose engine insists on FIPS mode, as a KORVO_REQUIRE_FIPS
# build does: the engine's source compiled again with the option set, taking
# precedence over the library's own copy; the rest comes from the library.
add_executable(fips_required_probe
  "${CMAKE_CURRENT_SOURCE_DIR}/fips_required_probe.c"
  "${PROJECT_SOURCE_DIR}/korvo-sdk/libs/korvocrypto/src/openssl_engine.c")
target_compile_definitions(fips_required_probe PRIVATE KORVO_REQUIRE_FIPS=1)
target_link_libraries(fips_required_probe PRIVATE korvocrypto)
set_target_properties(fips_required_probe PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_compile_definitions(${name} PRIVATE
  "KORVO_FIPS_PROBE=\"$<TARGET_FILE:fips_required_probe>\"")
add_dependencies(${name} fips_required_probe)

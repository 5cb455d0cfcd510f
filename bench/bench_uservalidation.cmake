# Runs a private test network and the user tests' session and database.
set(_uv_tests "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/src")
target_include_directories(bench_uservalidation PRIVATE
  "${_uv_tests}/userrequests" "${_uv_tests}/messaging" "${_uv_tests}/transport")
target_compile_definitions(bench_uservalidation PRIVATE
  KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KORVO_TESTNET_KEY_DIR="${KORVO_TESTNET_KEY_DIR}"
  KORVO_TRANSPORT_TESTS="${_uv_tests}/transport"
  KORVO_USERREQUESTS_TESTS="${_uv_tests}/userrequests")
find_package(Qt6 REQUIRED COMPONENTS Test Network Sql)
target_link_libraries(bench_uservalidation PRIVATE Qt6::Test Qt6::Network Qt6::Sql)
add_dependencies(bench_uservalidation testnet_keys)

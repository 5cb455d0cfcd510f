# Encodes through the compose context over the message tests' session and
# database, with the crypto tests' device fixture.
target_include_directories(bench_compose_encode PRIVATE
  "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/src/messaging"
  "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/src/messageservice"
  "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/libs/korvocrypto")
find_package(Qt6 REQUIRED COMPONENTS Sql)
target_link_libraries(bench_compose_encode PRIVATE Qt6::Sql KorvoProto)

# Decodes messages with the message tests' session and database.
target_include_directories(bench_message_decode PRIVATE "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/src/messaging")
find_package(Qt6 REQUIRED COMPONENTS Sql)
target_link_libraries(bench_message_decode PRIVATE Qt6::Sql)

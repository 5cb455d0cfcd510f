# Routes messages over the message tests' session and database.
target_include_directories(bench_inbox_routing PRIVATE "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/src/messaging")
find_package(Qt6 REQUIRED COMPONENTS Sql)
target_link_libraries(bench_inbox_routing PRIVATE Qt6::Sql KorvoProto)

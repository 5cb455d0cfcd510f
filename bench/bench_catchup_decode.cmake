# Reads the receiver's stored key pairs and writes rows through the SQL
# engine's C interface; parses message bodies with the generated records.
find_package(Qt6 REQUIRED COMPONENTS Sql)
target_link_libraries(bench_catchup_decode PRIVATE Qt6::Sql KorvoProto)

find_package(ZLIB REQUIRED)
target_link_libraries(bench_formats_store PRIVATE ZLIB::ZLIB)

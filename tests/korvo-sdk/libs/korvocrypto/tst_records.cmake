# The record helpers are internal to the library: reach its private headers.
target_include_directories(tst_records PRIVATE "${CMAKE_SOURCE_DIR}/korvo-sdk/libs/korvocrypto/src")

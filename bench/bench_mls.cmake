# The group-messaging stand-in and its inner classes.
target_link_libraries(bench_mls PRIVATE korvomls)
target_include_directories(bench_mls PRIVATE "${PROJECT_SOURCE_DIR}/korvo-sdk/libs/korvomls/src")

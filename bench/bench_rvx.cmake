# The media stand-in: frames from one library instance (a child process of
# this program) to another through the fake call server's hub.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
find_library(BENCH_RVX_LIBYUV yuv REQUIRED)
target_link_libraries(bench_rvx PRIVATE rvx Qt6::Core Qt6::Network "${BENCH_RVX_LIBYUV}")
target_compile_definitions(bench_rvx PRIVATE
  KORVO_CALLNET_SERVER="${PROJECT_SOURCE_DIR}/tests/callnet/server.py")

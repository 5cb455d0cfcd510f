# Compressed streams go through the QuaZip compressing device over zlib.
find_package(QuaZip-Qt6 REQUIRED)
target_link_libraries(${KORVO_FLOOR_OF_compression} PRIVATE QuaZip::QuaZip)

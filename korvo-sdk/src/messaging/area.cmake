# The account keeps its network's image, stored as JPEG.
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(${KORVO_FLOOR_OF_messaging} PUBLIC Qt6::Gui)

# The pinned CA list is applied to the switchboard's WebSocket as well.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
target_link_libraries(${KORVO_FLOOR_OF_environment} PUBLIC Qt6::WebSockets)

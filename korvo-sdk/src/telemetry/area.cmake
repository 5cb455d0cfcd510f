# The KOA state of an event reads the application's network proxy.
target_link_libraries(${KORVO_FLOOR_OF_telemetry} PRIVATE Qt6::Network)

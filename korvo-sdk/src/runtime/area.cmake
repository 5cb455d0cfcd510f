# The runtime's event queue is the lock-free blocking queue of the
# concurrentqueue headers (libconcurrentqueue-dev); the application object
# is a GUI application (offscreen when headless).
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_path(KORVO_CONCURRENTQUEUE_DIR concurrentqueue/blockingconcurrentqueue.h REQUIRED)
target_include_directories(${KORVO_FLOOR_OF_runtime} SYSTEM PUBLIC "${KORVO_CONCURRENTQUEUE_DIR}")

# The transport's status texts are the messaging model's table of user texts.
target_link_libraries(${KORVO_FLOOR_OF_runtime} PUBLIC korvo_messaging)

# The runtime makes the switchboard service (and the mock server of runtime
# mode 0), the message service, and answers their questions.
target_link_libraries(${KORVO_FLOOR_OF_runtime} PUBLIC korvo_pipeline)

# The runtime makes the database service and answers its request contexts.
target_link_libraries(${KORVO_FLOOR_OF_runtime} PUBLIC korvo_dbservice)

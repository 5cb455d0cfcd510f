# The message-list web app ships inside the client's resources.
add_subdirectory("${PROJECT_SOURCE_DIR}/webapp" "${CMAKE_BINARY_DIR}/webapp")
set_source_files_properties("${KORVO_WEBAPP_QRC_CPP}" PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON)
target_sources(korvo-enterprise PRIVATE "${KORVO_WEBAPP_QRC_CPP}")
add_dependencies(korvo-enterprise korvo-webapp)

# Starts the program itself: it must be built, and its path known.
add_dependencies(bench_runtime korvo-enterprise)
target_compile_definitions(bench_runtime PRIVATE KORVO_PROGRAM="$<TARGET_FILE:korvo-enterprise>")
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(bench_runtime PRIVATE Qt6::Gui)

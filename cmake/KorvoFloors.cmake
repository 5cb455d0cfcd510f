# The floors of the core library (korvo-sdk/src).
#
# korvo_add_floor(<target> AREAS <folders...> [PUBLIC <libs...>] [PRIVATE <libs...>])
# Builds the folders into one static library. The target's include root in
# the build tree holds a link to each of its folders and nothing else, so
# "<area>/Header.h" resolves only for the floor's own areas and for the
# floors it links.
set(KORVO_FLOORS "" CACHE INTERNAL "The floors of the core library, bottom first")
set_property(GLOBAL PROPERTY KORVO_FLOOR_AREAS "")

function(korvo_add_floor name)
  cmake_parse_arguments(F "" "" "AREAS;PUBLIC;PRIVATE" ${ARGN})
  set(root "${CMAKE_CURRENT_BINARY_DIR}/floors/${name}")
  file(MAKE_DIRECTORY "${root}")
  set(sources "")
  foreach(area IN LISTS F_AREAS)
    set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
    if(NOT IS_DIRECTORY "${dir}")
      message(FATAL_ERROR "korvo_add_floor(${name}): no folder ${dir}")
    endif()
    file(CREATE_LINK "${dir}" "${root}/${area}" SYMBOLIC)
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.c")
    list(APPEND sources ${area_sources})
    set_property(GLOBAL APPEND PROPERTY KORVO_FLOOR_AREAS "${area}")
    set(KORVO_FLOOR_OF_${area} ${name} PARENT_SCOPE)
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${root}>")
  target_link_libraries(${name} PUBLIC ${F_PUBLIC} PRIVATE ${F_PRIVATE})
  set_target_properties(${name} PROPERTIES
    KORVO_FLOOR_ROOT "${root}" KORVO_FLOOR_LINKS "${F_PUBLIC};${F_PRIVATE}")
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # moc's stamp does not always notice a header joining the floor, and a
  # later link fails on the missing meta-object; when the list of sources
  # changed since the last configure, the stamp goes and moc looks again.
  string(REPLACE ";" "\n" listing "${sources}")
  set(listfile "${root}.sources")
  set(previous "")
  if(EXISTS "${listfile}")
    file(READ "${listfile}" previous)
  endif()
  if(NOT previous STREQUAL "${listing}\n")
    file(WRITE "${listfile}" "${listing}\n")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
  endif()
  set(floors ${KORVO_FLOORS})
  list(APPEND floors ${name})
  set(KORVO_FLOORS "${floors}" CACHE INTERNAL "")
endfunction()

# Every folder of the core must belong to a floor, or its sources would
# silently stay out of the build.
function(korvo_check_every_area_has_a_floor)
  get_property(known GLOBAL PROPERTY KORVO_FLOOR_AREAS)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND NOT child IN_LIST known)
      message(FATAL_ERROR "korvo-sdk/src/${child} belongs to no floor: add it to korvo-sdk/src/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# korvo_use_floor_paths(<target> <floor>)
# Compiles <target> with exactly the include paths of <floor>'s own sources.
function(korvo_use_floor_paths target floor)
  get_target_property(root ${floor} KORVO_FLOOR_ROOT)
  get_target_property(links ${floor} KORVO_FLOOR_LINKS)
  target_include_directories(${target} PRIVATE "${root}")
  target_link_libraries(${target} PRIVATE ${links})
endfunction()

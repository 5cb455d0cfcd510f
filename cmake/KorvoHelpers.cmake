# Helpers shared by every folder of the tree.

# Adds every direct child folder of the current source folder that has a
# CMakeLists.txt, in name order, so areas can add their folders without
# editing a shared list.
function(korvo_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# korvo_add_test(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>]
#                [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [FIXTURES <names...>])
# One Qt Test executable registered with CTest under its area's label.
function(korvo_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;FIXTURES" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "korvo_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Core ${T_LIBS})
  if(KORVO_TSAN)
    target_link_libraries(${name} PRIVATE KorvoTsanQtLocks)
  endif()
  # Shared helpers are included as "support/<name>.h".
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FORCE_STDERR_LOGGING=1;${T_ENVIRONMENT}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()

# korvo_add_python_test(<name> LABEL <area> SCRIPT <file> [ARGS <args...>] [ENVIRONMENT ...])
# A test written in Python, run by Debian's interpreter (it has the apt packages).
function(korvo_add_python_test name)
  cmake_parse_arguments(T "" "LABEL;SCRIPT;TIMEOUT" "ARGS;ENVIRONMENT;FIXTURES" ${ARGN})
  add_test(NAME ${name} COMMAND /usr/bin/python3 "${T_SCRIPT}" ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${T_ENVIRONMENT}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()

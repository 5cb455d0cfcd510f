# The icon artwork: draw_icons.py paints every icon at 1x, 2x and 3x when
# the build is configured (again whenever the script changes), and the
# results are packed into the resources under ":/images/", where the icon
# provider looks for them. Include it after the target is defined.
set(korvo_icons_script "${CMAKE_CURRENT_LIST_DIR}/draw_icons.py")
set(korvo_icons_res "${CMAKE_CURRENT_BINARY_DIR}/icons")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${korvo_icons_script}")
# Start empty, so an icon taken out of the script leaves no file behind.
file(REMOVE_RECURSE "${korvo_icons_res}")
execute_process(
  COMMAND /usr/bin/python3 "${korvo_icons_script}" "${korvo_icons_res}/images"
  RESULT_VARIABLE korvo_icons_result)
if(NOT korvo_icons_result EQUAL 0)
  message(FATAL_ERROR "draw_icons.py failed")
endif()
file(GLOB korvo_icons "${korvo_icons_res}/images/*.png")
qt_add_resources(KorvoBranding "korvo_icons" PREFIX "/" BASE "${korvo_icons_res}" FILES ${korvo_icons})

# The coloured artwork of the star rating and the toast: draw_dialog_art.py
# paints it at 1x, 2x and 3x when the build is configured, and it is packed
# under ":/images/" beside the icons. Include it after the target is defined.
set(korvo_art_script "${CMAKE_CURRENT_LIST_DIR}/draw_dialog_art.py")
set(korvo_art_res "${CMAKE_CURRENT_BINARY_DIR}/dialog_art")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${korvo_art_script}" "${CMAKE_CURRENT_LIST_DIR}/draw_icons.py")
file(REMOVE_RECURSE "${korvo_art_res}")
execute_process(
  COMMAND /usr/bin/python3 "${korvo_art_script}" "${korvo_art_res}/images"
  RESULT_VARIABLE korvo_art_result)
if(NOT korvo_art_result EQUAL 0)
  message(FATAL_ERROR "draw_dialog_art.py failed")
endif()
file(GLOB korvo_art "${korvo_art_res}/images/*.png")
qt_add_resources(KorvoBranding "korvo_dialog_art" PREFIX "/" BASE "${korvo_art_res}" FILES ${korvo_art})

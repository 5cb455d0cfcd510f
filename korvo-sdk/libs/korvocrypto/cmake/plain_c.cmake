# The library is plain C without Qt: keep Qt's code generators off it.
if(TARGET korvocrypto)
  get_target_property(_korvocrypto_type korvocrypto TYPE)
  if(NOT _korvocrypto_type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(korvocrypto PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
endif()

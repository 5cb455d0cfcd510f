# The runtime's message managers: their registration, the send path and the
# backup answer the runtime gives them.
korvo_add_test(tst_KorvoRuntimeMessagePipeline LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoRuntimeMessagePipeline.cpp
  LIBS KorvoCore KorvoTestSupport)

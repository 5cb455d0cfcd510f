# The commit model's second look at a validated sender's devices.
korvo_add_test(tst_KorvoCommitModelSender LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoCommitModelSender.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/ConvoTestSupport.h
  LIBS KorvoCore KorvoTestSupport Qt6::Sql)
target_include_directories(tst_KorvoCommitModelSender PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../messaging)

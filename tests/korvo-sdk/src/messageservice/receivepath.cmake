# The receive path of the message service: the service and its workers, the
# commit worker's order, blocks and sequence numbers, downloads.
korvo_add_test(tst_KorvoMessageCommit LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoMessageCommit.cpp
  LIBS KorvoCore KorvoTestSupport)

korvo_add_test(tst_KorvoMessageService LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoMessageService.cpp
  LIBS KorvoCore KorvoTestSupport)

korvo_add_test(tst_KorvoRuntimeMessageService LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoRuntimeMessageService.cpp
  LIBS KorvoCore KorvoTestSupport)

korvo_add_test(tst_KorvoNotificationMgr LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoNotificationMgr.cpp
  LIBS KorvoCore KorvoTestSupport)

korvo_add_test(tst_KorvoDownloadJobs LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoDownloadJobs.cpp
  LIBS KorvoCore KorvoTestSupport)

# The message subscribers: base, registry and the incoming routing.
korvo_add_test(tst_KorvoMsgSubscriber LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoMsgSubscriber.cpp ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
  LIBS KorvoCore KorvoTestSupport)

# The message subscribers: base, registry and the incoming routing.
korvo_add_test(tst_KorvoMsgSubscriber LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoMsgSubscriber.cpp ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
  LIBS KorvoCore KorvoTestSupport)

# Validation and routing of committed messages, against an in-memory model.
korvo_add_test(tst_KorvoInboxRouter LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoInboxRouter.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeInboxModel.h
          ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
  LIBS KorvoCore KorvoTestSupport)

# The text kind: start, completions and the release of its contexts.
korvo_add_test(tst_KorvoTextSend LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoTextSend.cpp ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
  LIBS KorvoCore KorvoTestSupport)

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

# The headless program's event lines for sent and failed messages.
korvo_add_test(tst_HeadlessSendEvents LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_HeadlessSendEvents.cpp
          ${PROJECT_SOURCE_DIR}/clients/enterprise-app/headless/KorvoHeadlessUI.cpp
          ${PROJECT_SOURCE_DIR}/clients/enterprise-app/headless/KorvoHeadlessUI.h
  LIBS KorvoCore KorvoTestSupport)
target_include_directories(tst_HeadlessSendEvents PRIVATE "${PROJECT_SOURCE_DIR}/clients/enterprise-app")

# Room recovery on the subscriber base over a real account database: the
# request, its confirmation, the queues and a received response's checks.
korvo_add_test(tst_KorvoRoomRecovery LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoRoomRecovery.cpp ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/ConvoTestSupport.h
  LIBS KorvoCore KorvoTestSupport KorvoProto Qt6::Sql)
target_include_directories(tst_KorvoRoomRecovery PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../messaging)

# The room status and recovery request (87) over a real account database.
korvo_add_test(tst_KorvoRoomStatusAndRecoveryContext LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoRoomStatusAndRecoveryContext.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h ${CMAKE_CURRENT_LIST_DIR}/../messaging/ConvoTestSupport.h
  LIBS KorvoCore KorvoTestSupport KorvoProto Qt6::Sql Qt6::Test)
target_include_directories(tst_KorvoRoomStatusAndRecoveryContext PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../messaging)

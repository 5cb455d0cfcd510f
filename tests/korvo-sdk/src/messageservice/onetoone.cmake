# The one-to-one manager and the edit manager (label: messageservice).
set(_onetoone_messaging "${CMAKE_CURRENT_SOURCE_DIR}/../messaging")

foreach(name tst_KorvoEditMgr tst_KorvoOneToOneMgr tst_KorvoEditRace)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp EditTestKit.h SubscriberTestDoubles.h
            ${_onetoone_messaging}/ConvoTestSupport.h ${_onetoone_messaging}/FakeUserSession.h
            ${_onetoone_messaging}/FakeMessageSession.h ${_onetoone_messaging}/FakeMessageServices.h
            ${_onetoone_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_onetoone_messaging})
endforeach()

# The headless program's lines for opening a direct message.
korvo_add_test(tst_HeadlessOpenEvents LABEL messageservice
  SOURCES tst_HeadlessOpenEvents.cpp
          ${PROJECT_SOURCE_DIR}/clients/enterprise-app/headless/KorvoHeadlessUI.cpp
          ${PROJECT_SOURCE_DIR}/clients/enterprise-app/headless/KorvoHeadlessUI.h
  LIBS KorvoCore KorvoTestSupport)
target_include_directories(tst_HeadlessOpenEvents PRIVATE "${PROJECT_SOURCE_DIR}/clients/enterprise-app")

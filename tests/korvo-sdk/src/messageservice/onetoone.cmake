# The one-to-one manager and the edit manager (label: messageservice).
set(_onetoone_messaging "${CMAKE_CURRENT_SOURCE_DIR}/../messaging")

foreach(name tst_KorvoEditMgr tst_KorvoOneToOneMgr)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp EditTestKit.h SubscriberTestDoubles.h
            ${_onetoone_messaging}/ConvoTestSupport.h ${_onetoone_messaging}/FakeUserSession.h
            ${_onetoone_messaging}/FakeMessageSession.h ${_onetoone_messaging}/FakeMessageServices.h
            ${_onetoone_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_onetoone_messaging})
endforeach()

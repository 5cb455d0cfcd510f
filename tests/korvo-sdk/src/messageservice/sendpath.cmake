# The send path: the compose context, the send context, the send worker, the
# commit of send confirmations and the resend manager (label: messageservice).
set(_sendpath_messaging "${CMAKE_CURRENT_SOURCE_DIR}/../messaging")

foreach(name tst_KorvoComposeCtx)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

foreach(name tst_KorvoSendContext)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h FakeSendEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

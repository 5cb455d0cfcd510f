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

# Starting a direct message against the private local test network.
string(HEX "${KORVO_MEMBER_ID_SALT}" _onetoone_member_salt_hex)
korvo_add_test(tst_KorvoOneToOneNet LABEL messageservice
  SOURCES tst_KorvoOneToOneNet.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/../userrequests/ValidationTestNet.h
          ${_onetoone_messaging}/ConvoTestSupport.h ${_onetoone_messaging}/FakeUserSession.h
          ${_onetoone_messaging}/MessagingTestDatabase.h
          ${CMAKE_CURRENT_SOURCE_DIR}/../transport/TestNetServer.h
          ${CMAKE_CURRENT_SOURCE_DIR}/../transport/TransportTestSession.h
  LIBS KorvoCore KorvoTestSupport OpenSSL::Crypto Qt6::Network Qt6::Sql)
target_include_directories(tst_KorvoOneToOneNet PRIVATE
  ${_onetoone_messaging} ${CMAKE_CURRENT_SOURCE_DIR}/../transport ${CMAKE_CURRENT_SOURCE_DIR}/../userrequests)
target_compile_definitions(tst_KorvoOneToOneNet PRIVATE
  KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KORVO_TESTNET_KEY_DIR="${KORVO_TESTNET_KEY_DIR}"
  KORVO_TRANSPORT_TESTS="${CMAKE_CURRENT_SOURCE_DIR}/../transport"
  KORVO_USERREQUESTS_TESTS="${CMAKE_CURRENT_SOURCE_DIR}/../userrequests"
  KORVO_TEST_MEMBER_SALT_HEX="${_onetoone_member_salt_hex}")
add_dependencies(tst_KorvoOneToOneNet testnet_keys)
